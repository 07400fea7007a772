#include "tools/cli/output/attempt_log.h"

#include "tools/cli/exit_codes.h"

namespace korvalith::cli {

bool AttemptLog::Append(const std::string& line, std::string& error) {
    std::lock_guard lock(writing_);
    if (Write(line + '\n', error)) return true;
    recordLost_ = true;
    return false;
}

const char* ResultWord(int exitCode) {
    switch (exitCode) {
    case kExitDone:
        return "done";
    case kExitUsage:
        return "usage";
    case kExitPort:
        return "port";
    case kExitUnit:
        return "unit";
    case kExitFile:
        return "file";
    case kExitStoppedByInterrupt:
    case kExitStoppedByClosedOutput:
    case kExitStoppedByTerminate:
        return "stopped";
    default:
        return "internal";
    }
}

}  // namespace korvalith::cli
