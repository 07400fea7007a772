/*
 * Opens a raw pseudo-terminal, follows how many other programs hold its slave end, and publishes a
 * path to it as a symbolic link. Open creates both descriptors and hands them to a PtyLine, which
 * watches the slave from then on; TakeWatchEvents must be called as the watch becomes readable, or
 * the count goes stale. LineLink works on paths alone and holds no descriptor.
 */
#include "tools/sim/pty_line.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace korvalith::sim {

std::unique_ptr<PtyLine> PtyLine::Open(std::string& error) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    // Raw before the PC ever opens it, so no byte is ever translated.
    termios tio{};
    char name[PATH_MAX] = {};
    // The order matters: cfmakeraw edits the settings tcgetattr has read, and tcsetattr then
    // applies them.
    if (tcgetattr(slave, &tio) != 0 || (cfmakeraw(&tio), tcsetattr(slave, TCSANOW, &tio) != 0) ||
        ttyname_r(slave, name, sizeof name) != 0) {
        error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
        close(master);
        close(slave);
        return nullptr;
    }
    (void)fcntl(master, F_SETFD, FD_CLOEXEC);
    (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
    (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PtyLine>(new PtyLine(master, slave, name));
}

PtyLine::PtyLine(int master, int slave, std::string slavePath)
    : master_(master), heldSlave_(slave), slavePath_(std::move(slavePath)) {
    // The watch starts after openpty has opened the slave, so the simulator's own descriptor is
    // not counted.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without a watch the line still works; watch_ is -1 and TakeWatchEvents returns at once.
    if (watch_ >= 0 && inotify_add_watch(watch_, slavePath_.c_str(),
                                         IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(watch_);
        watch_ = -1;
    }
}

PtyLine::~PtyLine() {
    Drop();
    if (watch_ >= 0) close(watch_);
}

void PtyLine::TakeWatchEvents() {
    if (watch_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    bool lostTrack = false;
    for (;;) {
        // The descriptor does not block, so an emptied queue ends the loop with -1.
        const ssize_t got = read(watch_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW) lostTrack = true;
            if (event->mask & IN_OPEN) ++othersHolding_;
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) --othersHolding_;
            // Events vary in length: the fixed header plus len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (lostTrack || othersHolding_ < 0) othersHolding_ = 0;
    if (othersHolding_ == 0 && heldSlave_ >= 0) (void)ioctl(heldSlave_, TIOCNXCL);
}

// May run twice, as the destructor calls it too; the -1 marks prevent a second close.
void PtyLine::Drop() {
    if (master_ >= 0) close(master_);
    if (heldSlave_ >= 0) close(heldSlave_);
    master_ = -1;
    heldSlave_ = -1;
}

std::unique_ptr<LineLink> LineLink::Make(const std::string& path, const std::string& target,
                                         std::string& error) {
    struct stat info {};
    // lstat looks at the link itself, so even a dangling one counts as replaceable.
    if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = path + " exists and is not a symbolic link; not replacing it";
        return nullptr;
    }
    // Beside the final path, so rename stays within one directory and swaps the link in a single
    // step.
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    (void)unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot make the link " + path + ": " + std::strerror(errno);
        (void)unlink(temporary.c_str());
        return nullptr;
    }
    return std::unique_ptr<LineLink>(new LineLink(path, target));
}

LineLink::~LineLink() {
    char pointsAt[PATH_MAX] = {};
    // readlink adds no terminator, so n gives the length.
    const ssize_t n = readlink(path_.c_str(), pointsAt, sizeof pointsAt - 1);
    // Another simulator may have taken the path over since; its link stays.
    if (n >= 0 && target_ == std::string(pointsAt, static_cast<std::size_t>(n)))
        (void)unlink(path_.c_str());
}

}  // namespace korvalith::sim
