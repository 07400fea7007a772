// TcpStream on POSIX sockets: non-blocking descriptors waited on with poll.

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

// Stands for a stop in the connect's error codes; connect itself never gives it.
constexpr int kStopCode = ECANCELED;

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
    case kStopCode:
        return {ConnectFailure::kStopped, 0, "stopped before the connection was made"};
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
        if (NetworkWaitsStopped()) {
            code = kStopCode;
            break;
        }
        if (wait == 0) {
            code = ETIMEDOUT;
            break;
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, Slice(wait));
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

// A name lookup that may outlive the wait for it: getaddrinfo has no time
// limit of its own, so it runs on a thread that owns what it fills in.
struct NameLookup {
    std::string host;
    std::string port;
    int result = 0;
    int savedErrno = 0;
    addrinfo* found = nullptr;

    ~NameLookup() {
        if (found) freeaddrinfo(found);
    }
    void Run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        savedErrno = errno;
    }
};

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, const std::string& port,
                                              milliseconds timeout, ConnectError& error) {
    const auto deadline = Clock::now() + timeout;
    auto lookup = std::make_shared<NameLookup>();
    lookup->host = host;
    lookup->port = port;
    if (!FinishesBefore([lookup] { lookup->Run(); }, deadline)) {
        if (NetworkWaitsStopped()) {
            error = ErrorFromErrno(kStopCode);
        } else if (Clock::now() >= deadline) {
            error = {
                ConnectFailure::kTimedOut, ETIMEDOUT,
                "the host name lookup took longer than " + std::to_string(timeout.count()) + " ms"};
        } else {
            error = {ConnectFailure::kOther, 0, "the host name lookup could not start"};
        }
        return nullptr;
    }
    if (lookup->result != 0) {
        const int code = lookup->result == EAI_SYSTEM ? lookup->savedErrno : lookup->result;
        error = {ConnectFailure::kNameNotFound, code,
                 "host name not found (" + std::string(gai_strerror(lookup->result)) + ")"};
        return nullptr;
    }
    // The first address that takes the connection; when none does, the
    // reason of the last one tried.
    error = {ConnectFailure::kOther, 0, "no address to connect to"};
    int fd = -1;
    for (const addrinfo* a = lookup->found; a && fd < 0; a = a->ai_next) {
        fd = ConnectOne(*a, deadline, error);
        if (error.kind == ConnectFailure::kTimedOut || error.kind == ConnectFailure::kStopped)
            break;
    }
    if (fd < 0) return nullptr;
    error = {};
    return std::unique_ptr<TcpStream>(new TcpStream(fd));
}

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
        while (!NetworkWaitsStopped() && Clock::now() < deadline &&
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
        if (wait == 0 || NetworkWaitsStopped()) return 0;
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
        if (wait == 0 || NetworkWaitsStopped()) return done;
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
