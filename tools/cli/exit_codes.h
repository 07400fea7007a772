#pragma once

namespace korvalith::cli {

// What a production script reads to tell the kinds of failure apart.
enum ExitCode : int {
    kExitDone = 0,
    kExitInternal = 1,  // an exception nobody expected; not part of the contract
    kExitUsage = 2,
    kExitPort = 3,  // the device can't be opened, or stopped taking bytes
    kExitUnit = 4,  // no answer, or the wrong one, from the unit
    kExitFile = 5,  // a file that can't be read, written or accepted
    // 72, kExitNoNullDevice (tools/common/standard_streams.h): started with a
    // standard stream closed and no null device to stand in for it.
    // Stopped (128 + the signal): SIGINT, SIGTERM, or a write to a closed
    // stdout, which stops the run as SIGPIPE would have.
    kExitStoppedByInterrupt = 130,
    kExitStoppedByClosedOutput = 141,
    kExitStoppedByTerminate = 143,
};

}  // namespace korvalith::cli
