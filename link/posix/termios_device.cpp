#include "link/posix/termios_device.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/limits.h"
#include "link/posix/low_latency.h"

namespace korvalith {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A long write waits in slices, so that a device that hangs up is noticed
// between them even where poll does not report it.
constexpr milliseconds kWriteSlice{100};

int RemainingMs(Clock::time_point deadline, milliseconds cap) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return 0;
    return static_cast<int>(std::min(left, cap).count());
}

// 19200 baud, 8 data bits, no parity, 1 stop bit, raw, no flow control of
// either kind. CLOCAL: the unit drives no carrier; no HUPCL: closing the port
// must not drop DTR under a unit that is still talking to us.
bool ApplyLineSettings(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // VMIN 1 on a non-blocking descriptor: an empty line reads as EAGAIN, so
    // a read of 0 bytes can only mean a hung-up device. (VMIN 0 would read
    // as 0 in both cases.) The 250 ms wait is kept by poll.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B19200) != 0 || cfsetospeed(&tio, B19200) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;

    // tcsetattr succeeds when any one change took; read the settings back.
    termios back{};
    if (tcgetattr(fd, &back) != 0) return false;
    const tcflag_t mask = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD | HUPCL;
    return (back.c_cflag & mask) == (tio.c_cflag & mask) &&
           (back.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP)) == 0 && (back.c_oflag & OPOST) == 0 &&
           (back.c_lflag & (ICANON | ECHO | ISIG)) == 0 && cfgetispeed(&back) == B19200 &&
           cfgetospeed(&back) == B19200;
}

OpenError OpenErrorFromErrno(int err, const char* step) {
    OpenFailure kind = OpenFailure::kOther;
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        kind = OpenFailure::kNoSuchDevice;
        break;
    case EBUSY:
        kind = OpenFailure::kBusy;
        break;
    case EACCES:
    case EPERM:
        kind = OpenFailure::kPermission;
        break;
    default:
        break;
    }
    return {kind, err, step};
}

void Release(int fd) {
#ifdef TIOCNXCL
    (void)ioctl(fd, TIOCNXCL);
#endif
    (void)close(fd);
}

}  // namespace

std::unique_ptr<TermiosDevice> TermiosDevice::Open(const std::string& path, OpenError& error) {
    error = OpenError{};
    if (path.empty()) {
        error = OpenErrorFromErrno(ENOENT, "no device named");
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OpenErrorFromErrno(errno, "open");
        return nullptr;
    }

    // Exclusive, as a port held by another program must fail to open. The
    // flock keeps out other copies of this program (root included); TIOCEXCL
    // keeps out other programs that open the device, except root's.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
        (void)close(fd);
        error = OpenErrorFromErrno(err, "lock");
        return nullptr;
    }
#ifdef TIOCEXCL
    (void)ioctl(fd, TIOCEXCL);
#endif

    // Queue sizes are the driver's own here; there is nothing to ask for.
    errno = 0;
    if (!ApplyLineSettings(fd)) {
        const int err = errno ? errno : EINVAL;
        Release(fd);
        error = {OpenFailure::kSettingsRefused, err, "line settings"};
        return nullptr;
    }
    (void)RequestLowLatency(fd);
    // Bytes from before the open are never read.
    (void)tcflush(fd, TCIOFLUSH);
    // The read and write time-outs are kept by Read and Write themselves.
    return std::unique_ptr<TermiosDevice>(new TermiosDevice(fd));
}

TermiosDevice::~TermiosDevice() { Release(fd_); }

IoResult TermiosDevice::Read(unsigned char* buffer, int n) {
    if (n <= 0) return {IoOutcome::kDone, 0};
    const auto deadline = Clock::now() + kReadFirstByteTimeout;
    for (;;) {
        const ssize_t got = read(fd_, buffer, static_cast<size_t>(n));
        if (got > 0) return {IoOutcome::kDone, static_cast<int>(got)};
        // A hung-up terminal reads as end of file, a pseudo-terminal whose
        // other end closed as EIO: the device is gone, not silent.
        if (got == 0) return Gone();
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Gone();

        const int wait = RemainingMs(deadline, kReadFirstByteTimeout);
        if (wait == 0) return {IoOutcome::kTimedOut, 0};
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR) return Gone();
        if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return Gone();
        // On POLLIN or POLLHUP the next read tells which it was.
        if (ready == 0 && RemainingMs(deadline, kReadFirstByteTimeout) == 0) {
            return {IoOutcome::kTimedOut, 0};
        }
    }
}

IoResult TermiosDevice::Write(const unsigned char* buffer, int n) {
    if (n <= 0) return {IoOutcome::kDone, 0};
    const auto deadline = Clock::now() + kWriteTimeoutBase + kWriteTimeoutPerByte * n;
    int done = 0;
    while (done < n) {
        const ssize_t put = write(fd_, buffer + done, static_cast<size_t>(n - done));
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return Gone(done);

        const int wait = RemainingMs(deadline, kWriteSlice);
        if (wait == 0) return {IoOutcome::kTimedOut, done};
        pollfd pfd{fd_, POLLOUT, 0};
        const int ready = poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR) return Gone(done);
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return Gone(done);
    }
    // The write is synchronous: it is done when the bytes have left the
    // driver, so a close that follows at once loses none of them. A device
    // that goes away while they drain has still taken them all: the write
    // counts, and the read that follows finds the device gone at once, the
    // same whichever came first.
    if (tcdrain(fd_) != 0 && errno != EINTR) lost_ = true;
    return {IoOutcome::kDone, n};
}

// What waits in the driver; bytes an adapter still holds (its latency timer)
// arrive after it.
void TermiosDevice::DiscardInput() {
    if (!lost_) (void)tcflush(fd_, TCIFLUSH);
}

IoResult TermiosDevice::Gone(int count) {
    lost_ = true;
    return {IoOutcome::kLost, count};
}

bool TermiosDevice::SetupBuffers() {
    termios tio{};
    return tcgetattr(fd_, &tio) == 0;
}

}  // namespace korvalith
