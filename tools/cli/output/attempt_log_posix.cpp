#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/cli/limits.h"
#include "tools/cli/output/attempt_log.h"
#include "tools/common/shared_folder.h"

namespace korvalith::cli {
namespace {

std::string CantBeWritten(int error) {
    return "can't be written: " + std::string(std::strerror(error));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

AttemptLog::~AttemptLog() {
    if (fd_ >= 0) close(fd_);
}

bool AttemptLog::Open(const std::string& path, std::string& error) {
    // Write-only first: a FIFO opened for reading too would have this process
    // for its reader, and the records would pile up in it unread. Without
    // blocking: a FIFO with no reader fails at once (ENXIO) instead of
    // waiting for one; a terminal never becomes the controlling one.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // In a folder anyone may write to, another user's link is not followed
    // (the kernel's protected_symlinks, whatever the machine's setting), nor
    // is another user's file there written to (protected_regular and
    // protected_fifos): it may have been put there for this run to fill.
    // What stands there is looked at first, so that a refusal reads the same
    // whatever the kernel does; what was opened is judged again.
    const bool shared = tools::InSharedFolder(path);
    const auto anotherUsersFile = [](uid_t owner) {
        return "is another user's file in a folder anyone may write to (owner uid " +
               std::to_string(owner) + "); nothing was written to it";
    };
    bool throughLink = false;
    if (struct stat there{}; shared && lstat(path.c_str(), &there) == 0) {
        if (S_ISLNK(there.st_mode)) {
            if (tools::PutThereByAnother(path, there.st_uid)) {
                error =
                    "is a symbolic link that another user put in a folder anyone may write to; "
                    "it is not followed";
                return false;
            }
            // This user's link, or the folder owner's: the sticky folder lets
            // nobody else replace it.
            throughLink = true;
        } else if (tools::PutThereByAnother(path, there.st_uid)) {
            error = anotherUsersFile(there.st_uid);
            return false;
        }
    }
    int fd = open(path.c_str(), kFlags | (shared && !throughLink ? O_NOFOLLOW : 0), 0644);
    if (fd < 0) {
        const int openError = errno;
        struct stat there {};
        if (openError == ENXIO && stat(path.c_str(), &there) == 0 && S_ISFIFO(there.st_mode)) {
            error = "is a FIFO that nobody reads; start its reader first";
        } else {
            error = CantBeWritten(openError);
        }
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = CantBeWritten(errno);
        close(fd);
        return false;
    }
    if (shared && !throughLink && tools::PutThereByAnother(path, info.st_uid)) {
        close(fd);
        error = anotherUsersFile(info.st_uid);
        return false;
    }
    regular_ = S_ISREG(info.st_mode);
    if (regular_) {
        // A file on a disk never makes a write wait for long.
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Read too, to see how the file ends: the name opened again, kept only
        // when it is the same file. A log this user may only write is still
        // written.
        const int readable =
            open(path.c_str(), O_RDWR | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK |
                                   (shared && !throughLink ? O_NOFOLLOW : 0));
        struct stat again {};
        if (readable >= 0 && fstat(readable, &again) == 0 && SameFile(again, info)) {
            (void)fcntl(readable, F_SETFL, fcntl(readable, F_GETFL) & ~O_NONBLOCK);
            close(fd);
            fd = readable;
        } else if (readable >= 0) {
            close(readable);
        }
    }
    fd_ = fd;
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
    if (!regular_) return WriteToStream(torn_ ? '\n' + line : line, error);
    // One write: a short one would leave half a line for another writer to
    // continue, so it counts as failed rather than being finished later. A
    // record never continues such a piece: it begins on a line of its own.
    const std::string record = EndsInsideALine() ? '\n' + line : line;
    ssize_t put = -1;
    do {
        put = write(fd_, record.data(), record.size());
    } while (put < 0 && errno == EINTR);
    if (put != static_cast<ssize_t>(record.size())) {
        error = put < 0 ? CantBeWritten(errno) : "can't be written: short write";
        return false;
    }
    if (fdatasync(fd_) != 0) {
        error = "can't be synced: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool AttemptLog::WriteToStream(const std::string& record, std::string& error) {
    // No sync: a pipe, a terminal or /dev/null has no disk to reach and
    // refuses one (EINVAL), and the record is theirs once written. A record
    // up to PIPE_BUF goes into a pipe whole or not at all; a longer one goes
    // in parts, as the reader takes them. The port's thread waits for the
    // reader kLogWriteWaitMs at most; a record it could not finish leaves a
    // piece, which the next record does not continue.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogWriteWaitMs);
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t put = write(fd_, record.data() + done, record.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = "can't be written: its reader took nothing for " +
                        std::to_string(kLogWriteWaitMs / 1000) + " s";
                break;
            }
            pollfd ready{fd_, POLLOUT, 0};
            (void)poll(&ready, 1, static_cast<int>(left.count()));
            continue;
        }
        error = CantBeWritten(put < 0 ? errno : EIO);
        break;
    }
    torn_ = done > 0 && done < record.size();
    return done == record.size();
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace korvalith::cli
