#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/cli/files/input_file.h"

namespace korvalith::cli {
namespace {

ssize_t ReadCookie(void* cookie, char* buffer, std::size_t size) {
    return static_cast<InputFile*>(cookie)->Read(buffer, size);
}

// The stream does not own the descriptor: the InputFile closes it.
int CloseCookie(void*) { return 0; }

}  // namespace

InputFile::InputFile(std::function<bool()> stopped) : stopped_(std::move(stopped)) {}

InputFile::~InputFile() {
    if (stream_) std::fclose(stream_);
    if (ownsFd_ && fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& name, std::string& error) {
    if (name == "-") {
        fd_ = STDIN_FILENO;
        return true;
    }
    // Without O_NONBLOCK a FIFO's open waits for a writer, beyond any stop;
    // the wait happens in Read instead, where a stop ends it.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? kIsAFolder : std::strerror(errno);
        close(fd);
        return false;
    }
    // Reads come after poll says there is something, and then take what
    // there is; a device or a pipe that has nothing yet still says EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    ownsFd_ = true;
    return true;
}

long InputFile::Read(char* buffer, std::size_t size) {
    for (;;) {
        if (stopped_ && stopped_()) {
            stoppedNow_ = true;
            errno = EINTR;
            return -1;
        }
        pollfd wait{fd_, POLLIN, 0};
        const int ready = poll(&wait, 1, kInputStopCheckMs);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t got = read(fd_, buffer, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return static_cast<long>(got);
    }
}

std::FILE* InputFile::Stream() {
    if (!stream_) stream_ = fopencookie(this, "r", {ReadCookie, nullptr, nullptr, CloseCookie});
    return stream_;
}

}  // namespace korvalith::cli
