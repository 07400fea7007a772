#pragma once

#include <memory>
#include <string>

#include "link/port_device.h"

namespace korvalith::cli {

// SIGINT and SIGTERM while the tool talks to a unit: the first one asks every
// exchange to end (a read in flight runs out its time-out, nothing more goes
// on the line); a second SIGINT ends the process at once with 130.
void InstallStopHandlers();

// The signal that asked for the stop, 0 while none has.
int StopSignal();

// 128 + the signal: the exit code of a stopped run.
int StopExitCode();

// The signal's name, "SIGINT" or "SIGTERM".
std::string StopSignalName();

// Puts the stop in front of a device: once a stop is asked for, its reads and
// writes fail without touching the line.
std::unique_ptr<PortDevice> StoppableDevice(std::unique_ptr<PortDevice> device);

}  // namespace korvalith::cli
