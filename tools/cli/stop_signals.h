#pragma once

#include <memory>
#include <string>

#include "link/link.h"
#include "link/stop_flag.h"

namespace korvalith::cli {

// SIGINT and SIGTERM while the tool talks to a unit: the first one asks every
// exchange to end (a read in flight runs out its time-out, nothing more goes
// on the line); a second SIGINT ends the process at once with 130. SIGPIPE is
// ignored: a write to a closed stdout fails instead, and StopOnFailedWrite
// turns that into the same stop.
void InstallStopHandlers();

// For a run that finishes what it has begun (station): from now on the first
// SIGINT or SIGTERM only asks for that (FinishRequested); the second stops as
// above, and a third SIGINT ends the process.
void FinishBeforeStopping();

// The signal that asked to finish what is under way, 0 while none has.
int FinishRequested();

// What a stop for a stdout that takes no more counts as: SIGPIPE's number,
// so that the exit code is the one a shell knows for a broken pipe.
inline constexpr int kStopClosedOutput = 13;

// Asks for the stop as a signal would; the first cause wins.
void RequestStop(int cause);

// The signal that asked for the stop (kStopClosedOutput for stdout), 0 while
// none has.
int StopSignal();

// 128 + the signal: the exit code of a stopped run (130, 143, 141).
int StopExitCode();

// What asked for the stop, as the error line says it: "SIGINT", "SIGTERM",
// "a failed write to stdout" (a closed pipe, a full disk).
std::string StopCause();

// "SIGINT", "SIGTERM", "a failed write to stdout": a signal as StopCause says it.
std::string SignalName(int signal);

// The program's stop, asked for with the stop above: every link of the
// program follows it (FollowProgramStop), so that nothing more moves on any
// line and every network wait ends. A link may still be stopped alone.
const StopFlag& ProgramStop();

// Has `link` stop with the program; call before it opens.
void FollowProgramStop(Link& link);

}  // namespace korvalith::cli
