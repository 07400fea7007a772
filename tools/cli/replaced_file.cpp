#include "tools/cli/replaced_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalith::cli {
namespace {

std::string Reason(int error) { return "can't be written: " + std::string(std::strerror(error)); }

}  // namespace

ReplacedFile::~ReplacedFile() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool ReplacedFile::Open(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "is a folder, not a file";
            return false;
        }
        // Renaming over a read-only file would work; its owner meant it not to.
        if (access(path.c_str(), W_OK) != 0) {
            error = Reason(errno);
            return false;
        }
    }
    std::string pattern = path + ".tmp-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = Reason(errno);
        return false;
    }
    path_ = path;
    temporary_ = pattern;
    (void)fchmod(
        fd_, 0666 & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    return true;
}

bool ReplacedFile::Commit(const std::string& text, std::string& error) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd_, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = Reason(put < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        fd_ = -1;
        error = Reason(errno);
        return false;
    }
    fd_ = -1;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = Reason(errno);
        return false;
    }
    temporary_.clear();
    return true;
}

}  // namespace korvalith::cli
