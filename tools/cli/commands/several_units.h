#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tools/cli/cli_options.h"
#include "tools/cli/output/console.h"

namespace korvalith::cli {

// What a command does with one unit: runs with the unit's own invocation (its
// one port) and console (its prefixed lines), gives the exit code and fills
// `report` with what --json tells of the unit.
using UnitTask = std::function<int(const Invocation& unit, const Console& console,
                                   nlohmann::ordered_json& report)>;

// Refuses names of which two stand for one device (DeviceIdentity): served
// twice at once, it would be "busy" for one of them, or take two flashes at
// once through a device server. kExitPort after one error line naming both,
// else kExitDone.
int RefuseSameDevice(const std::vector<std::string>& devices, const Console& console);
// The same for the devices the --port options open; a port whose assignment
// can't be used is left to fail on its own, as it would alone.
int RefuseSameDevice(const Invocation& invocation, const Console& console);

// Runs the task for every --port at once, one thread each, once each names a
// device of its own (RefuseSameDevice). The units share no
// state but the streams: each line carries its unit's port as a prefix; on a
// terminal each unit's progress is one line redrawn in place. At the end a
// summary on stdout lists every unit and its result (with --json one
// document: `units` and `exitCode`). Gives 0 when every unit succeeded, else
// the highest exit code among them.
int RunOnEveryUnit(const Invocation& invocation, const Console& console, const UnitTask& task);

// The name a unit's lines and summary give it: the device its port opens.
std::string UnitName(const PortChoice& port);

}  // namespace korvalith::cli
