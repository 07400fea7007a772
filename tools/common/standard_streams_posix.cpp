#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tools/common/standard_streams.h"

namespace korvalith::tools {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

bool OpenMissingStandardStreams(const char* program) {
    static constexpr const char* kNames[] = {"standard input", "standard output", "standard error"};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (IsOpen(fd)) continue;
        // The lowest free descriptor is this one, as those below it are open.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0) {
            // Running on would give this descriptor to the next file opened:
            // the unit's port, which would take the printed lines.
            const std::string message =
                std::string(program) + ": /dev/null can't be opened to stand in for the closed " +
                kNames[fd] + " (" + std::strerror(errno) + "); nothing was done\n";
            if (fd != STDERR_FILENO && IsOpen(STDERR_FILENO)) {
                (void)!write(STDERR_FILENO, message.data(), message.size());
            }
            return false;
        }
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return true;
}

}  // namespace korvalith::tools
