#include "tools/cli/output/attempt_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tools/cli/exit_codes.h"

namespace korvalith::cli {

bool AttemptLog::Append(const nlohmann::ordered_json& entry, std::string& error) {
    const std::string line =
        entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    std::lock_guard lock(writing_);
    if (Write(line, error)) return true;
    recordLost_ = true;
    return false;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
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
