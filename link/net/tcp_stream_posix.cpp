// TcpStream on POSIX sockets: non-blocking descriptors waited on with poll.
// Connect itself is in tcp_connect.cpp, on the calls here.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/net/socket_calls.h"
#include "link/net/stop_waits.h"
#include "link/net/tcp_stream.h"

namespace korvalith::net {
namespace {

using std::chrono::milliseconds;
using Clock = TcpStream::Clock;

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

// A wait of at most kStopCheck, so that a stop is seen in time.
int Slice(int wait) { return std::min(wait, static_cast<int>(kStopCheck.count())); }

}  // namespace

// The connect's calls (socket_calls.h); the sequence is in tcp_connect.cpp.
namespace sockets {

const int kTimedOutCode = ETIMEDOUT;

bool Started(ConnectError&) { return true; }

int LookUp(const std::string& host, const std::string& port, addrinfo*& found, int& systemCode) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    systemCode = errno;
    return result;
}

void FreeAddresses(addrinfo* found) { freeaddrinfo(found); }

const addrinfo* NextAddress(const addrinfo& address) { return address.ai_next; }

ConnectError NameNotFound(int result, int systemCode) {
    const int code = result == EAI_SYSTEM ? systemCode : result;
    return {ConnectFailure::kNameNotFound, code,
            "host name not found (" + std::string(gai_strerror(result)) + ")"};
}

std::intptr_t BeginConnect(const addrinfo& address, int& code) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        code = errno;
        return kNoSocket;
    }
    code = connect(fd, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
    if (code == EINPROGRESS || code == EINTR) code = kPending;
    return fd;
}

void AwaitConnect(std::intptr_t socket, Clock::duration slice, int& code) {
    const int fd = static_cast<int>(socket);
    pollfd pfd{fd, POLLOUT, 0};
    const int ready =
        poll(&pfd, 1, static_cast<int>(std::chrono::ceil<milliseconds>(slice).count()));
    if (ready < 0 && errno != EINTR) {
        code = errno;
        return;
    }
    if (ready <= 0) return;
    socklen_t length = sizeof code;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) code = errno;
}

void Close(std::intptr_t socket) { (void)close(static_cast<int>(socket)); }

void SetLinkOptions(std::intptr_t socket) {
    const int fd = static_cast<int>(socket);
    // Every packet goes out at once: the unit answers each before the next.
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    AcknowledgeAtOnce(fd);
}

ConnectError ErrorFromCode(int code) {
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

}  // namespace sockets

TcpStream::~TcpStream() {
    const int fd = static_cast<int>(handle_);
    if (!lost_ && shutdown(fd, SHUT_WR) == 0) {
        // Reading on until the peer hangs up keeps our close from resetting
        // the connection over unread bytes, which could throw away the last
        // ones we sent before the peer took them. A peer that keeps sending
        // gets no more than kNetworkCloseWait; after a stop, nothing more goes out
        // that would need it.
        const auto deadline = Clock::now() + kNetworkCloseWait;
        std::uint8_t discard[4096];
        while (!Stopped() && Clock::now() < deadline &&
               Receive(discard, sizeof discard, deadline) > 0) {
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
        if (wait == 0 || Stopped()) return 0;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, Slice(wait)) < 0 && errno != EINTR) return 0;
        // On POLLIN, POLLHUP or POLLERR the next recv tells which it was.
    }
}

int TcpStream::Send(const std::uint8_t* bytes, int n, Clock::time_point deadline) {
    if (lost_) return 0;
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
            return done;
        }
        const int wait = MsUntil(deadline);
        if (wait == 0 || Stopped()) return done;
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, Slice(wait)) < 0 && errno != EINTR) return done;
    }
    return done;
}

int TcpStream::Fail() {
    lost_ = true;
    return -1;
}

}  // namespace korvalith::net
