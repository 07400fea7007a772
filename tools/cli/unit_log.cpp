/*
 * Appends JSON entries to a log file, one line each, and makes short texts: a UTC time stamp, the
 * host name and a word for an exit code. Open has to succeed before Append, which writes to the
 * descriptor that Open leaves in fd_ until the destructor closes it. Both return false with the
 * reason in error.
 */
#include "tools/cli/unit_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "tools/cli/exit_codes.h"

namespace korvalith::cli {

UnitLog::~UnitLog() {
    if (fd_ >= 0) close(fd_);
}

bool UnitLog::Open(const std::string& path, std::string& error) {
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "can't be written: " + std::string(std::strerror(errno));
        return false;
    }
    path_ = path;
    return true;
}

bool UnitLog::Append(const nlohmann::ordered_json& entry, std::string& error) {
    // Bytes that are not UTF-8 become U+FFFD instead of making dump throw. Line breaks inside
    // strings are escaped, so the one added here ends the entry.
    const std::string line =
        entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    // One write: a short one would leave half a line for another writer to
    // continue, so it counts as failed rather than being finished later.
    ssize_t put = -1;
    do {
        put = write(fd_, line.data(), line.size());
    } while (put < 0 && errno == EINTR);
    // errno tells the reason only when write returned -1; a short count sets none.
    if (put != static_cast<ssize_t>(line.size())) {
        error = "can't be written: " + std::string(put < 0 ? std::strerror(errno) : "short write");
        return false;
    }
    // True means the line has reached the disk; after a failed sync it may already be in the file.
    if (fdatasync(fd_) != 0) {
        error = "can't be synced: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The part below a second: 1700000000123 ms leaves 123, printed as ".123Z".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string HostName() {
    // The last byte stays zero, so a name cut short is still terminated.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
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
    case 128 + 2:
    case 128 + 15:
        return "stopped";
    default:
        return "internal";
    }
}

}  // namespace korvalith::cli
