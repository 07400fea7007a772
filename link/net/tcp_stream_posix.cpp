// TcpStream on POSIX sockets: non-blocking descriptors waited on with poll.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/net/tcp_stream.h"

namespace korvalith::net {
namespace {

using std::chrono::milliseconds;
using Clock = TcpStream::Clock;

// How long the close waits for the peer to take the last bytes and hang up.
constexpr milliseconds kCloseWait{250};

// Each answer of the unit comes in bytes a character's time apart, and a
// device server sends each on as it comes. With our acknowledgement of the
// first held back (delayed ACK, up to 40 ms), the server's Nagle algorithm
// holds the second until it comes: acknowledge at once instead. The kernel
// drops the request after a while, so it is made after every receive.
void AcknowledgeAtOnce(int fd) {
#ifdef TCP_QUICKACK
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)fd;
#endif
}

int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

ConnectError ErrorFromErrno(int code) {
    switch (code) {
    case ECONNREFUSED:
        return {ConnectFailure::kRefused, code, "connection refused"};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return {ConnectFailure::kNoRoute, code, "no route to host"};
    case ETIMEDOUT:
        return {ConnectFailure::kTimedOut, code, "connection timed out"};
    default:
        return {ConnectFailure::kOther, code, std::strerror(code)};
    }
}

// One attempt on one address; the descriptor, or -1 with `error` set.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, ConnectError& error) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return -1;
    }
    int result = connect(fd, address.ai_addr, address.ai_addrlen);
    int code = result == 0 ? 0 : errno;
    while (code == EINPROGRESS || code == EINTR) {
        const int wait = MsUntil(deadline);
        if (wait == 0) {
            code = ETIMEDOUT;
            break;
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR) {
            code = errno;
            break;
        }
        if (ready <= 0) continue;
        socklen_t length = sizeof code;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) code = errno;
    }
    if (code != 0) {
        (void)close(fd);
        error = ErrorFromErrno(code);
        return -1;
    }
    // Every packet goes out at once: the unit answers each before the next.
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    AcknowledgeAtOnce(fd);
    return fd;
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, const std::string& port,
                                              milliseconds timeout, ConnectError& error) {
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        const int code = resolved == EAI_SYSTEM ? errno : resolved;
        error = {ConnectFailure::kNameNotFound, code,
                 "host name not found (" + std::string(gai_strerror(resolved)) + ")"};
        return nullptr;
    }
    // The first address that takes the connection; when none does, the
    // reason of the last one tried.
    error = {ConnectFailure::kOther, 0, "no address to connect to"};
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ConnectOne(*a, deadline, error);
        if (error.kind == ConnectFailure::kTimedOut) break;
    }
    freeaddrinfo(found);
    if (fd < 0) return nullptr;
    error = {};
    return std::unique_ptr<TcpStream>(new TcpStream(fd));
}

TcpStream::~TcpStream() {
    const int fd = static_cast<int>(handle_);
    if (!lost_ && shutdown(fd, SHUT_WR) == 0) {
        // Reading on until the peer hangs up keeps our close from resetting
        // the connection over unread bytes, which could throw away the last
        // ones we sent before the peer took them.
        const auto deadline = Clock::now() + kCloseWait;
        std::uint8_t discard[256];
        while (Receive(discard, sizeof discard, deadline) > 0) {
        }
    }
    (void)close(fd);
}

int TcpStream::Receive(std::uint8_t* buffer, int n, Clock::time_point deadline) {
    if (lost_) return -1;
    if (n <= 0) return 0;
    const int fd = static_cast<int>(handle_);
    for (;;) {
        const ssize_t got = recv(fd, buffer, static_cast<size_t>(n), MSG_DONTWAIT);
        if (got > 0) {
            AcknowledgeAtOnce(fd);
            return static_cast<int>(got);
        }
        if (got == 0) return Fail();
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail();

        const int wait = MsUntil(deadline);
        if (wait == 0) return 0;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, wait) < 0 && errno != EINTR) return 0;
        // On POLLIN, POLLHUP or POLLERR the next recv tells which it was.
    }
}

bool TcpStream::Send(const std::uint8_t* bytes, int n, Clock::time_point deadline) {
    if (lost_) return false;
    const int fd = static_cast<int>(handle_);
    int done = 0;
    while (done < n) {
        const ssize_t put =
            send(fd, bytes + done, static_cast<size_t>(n - done), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail();
            return false;
        }
        const int wait = MsUntil(deadline);
        if (wait == 0) return false;
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, wait) < 0 && errno != EINTR) return false;
    }
    return true;
}

int TcpStream::Fail() {
    lost_ = true;
    return -1;
}

}  // namespace korvalith::net
