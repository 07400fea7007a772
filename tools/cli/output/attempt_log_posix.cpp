#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/cli/output/attempt_log.h"

namespace korvalith::cli {

AttemptLog::~AttemptLog() {
    if (fd_ >= 0) close(fd_);
}

bool AttemptLog::Open(const std::string& path, std::string& error) {
    // Read too, to see how the file ends; a log this user may only write is
    // still written.
    fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno == EACCES) fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        error = "can't be written: " + std::string(std::strerror(errno));
        return false;
    }
    path_ = path;
    return true;
}

bool AttemptLog::EndsInsideALine() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0 || info.st_size == 0) return false;
    char last = '\n';
    return pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

bool AttemptLog::Write(const std::string& line, std::string& error) {
    // One write: a short one would leave half a line for another writer to
    // continue, so it counts as failed rather than being finished later. A
    // record never continues such a piece: it begins on a line of its own.
    const std::string record = EndsInsideALine() ? '\n' + line : line;
    ssize_t put = -1;
    do {
        put = write(fd_, record.data(), record.size());
    } while (put < 0 && errno == EINTR);
    if (put != static_cast<ssize_t>(record.size())) {
        error = "can't be written: " + std::string(put < 0 ? std::strerror(errno) : "short write");
        return false;
    }
    if (fdatasync(fd_) != 0) {
        error = "can't be synced: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace korvalith::cli
