// TcpStream on Winsock: non-blocking sockets waited on with select, which,
// unlike WSAPoll, reports a connection that failed.

#include <algorithm>
#include <memory>
#include <string>

// winsock2.h first: the others build on its types.
// clang-format off
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>
// clang-format on

#include "link/net/stop_waits.h"
#include "link/net/tcp_stream.h"

namespace korvalith::net {
namespace {

using std::chrono::milliseconds;
using Clock = TcpStream::Clock;

// Winsock is started once, on first use, and left running to the end.
bool WinsockStarted() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The time left until `deadline`, but no more than kStopCheck, so that a
// stop is seen in time.
timeval SliceUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
    const long long us =
        std::clamp<long long>(left.count(), 0, std::chrono::microseconds(kStopCheck).count());
    return timeval{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
}

// Waits until the socket can be read (or written), the deadline passes or a
// stop is asked for; false in the last two cases. A failure on the socket
// counts as ready: the next call tells what it is.
bool WaitReady(SOCKET s, bool forWrite, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline || NetworkWaitsStopped()) return false;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval wait = SliceUntil(deadline);
        const int n =
            select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
        if (n != 0) return true;
    }
}

// Stands for a stop in the connect's error codes; connect itself never gives it.
constexpr int kStopCode = WSAECANCELLED;

ConnectError ErrorFromCode(int code) {
    switch (code) {
    case WSAECONNREFUSED:
        return {ConnectFailure::kRefused, code, "connection refused"};
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
        return {ConnectFailure::kNoRoute, code, "no route to host"};
    case WSAETIMEDOUT:
        return {ConnectFailure::kTimedOut, code, "connection timed out"};
    case kStopCode:
        return {ConnectFailure::kStopped, 0, "stopped before the connection was made"};
    default:
        return {ConnectFailure::kOther, code, "socket error " + std::to_string(code)};
    }
}

SOCKET ConnectOne(const addrinfo& address, Clock::time_point deadline, ConnectError& error) {
    const SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = ErrorFromCode(WSAGetLastError());
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int code = 0;
    if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            int n = 0;
            fd_set writable, failed;
            while (n == 0 && Clock::now() < deadline && !NetworkWaitsStopped()) {
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                timeval wait = SliceUntil(deadline);
                n = select(0, nullptr, &writable, &failed, &wait);
            }
            if (n == 0) {
                code = NetworkWaitsStopped() ? kStopCode : WSAETIMEDOUT;
            } else if (n < 0) {
                code = WSAGetLastError();
            } else {
                int length = sizeof code;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length) !=
                    0)
                    code = WSAGetLastError();
            }
        }
    }
    if (code != 0) {
        closesocket(s);
        error = ErrorFromCode(code);
        return INVALID_SOCKET;
    }
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // Each answer of the unit comes in bytes a character's time apart; with
    // our acknowledgement of the first held back, the device server's Nagle
    // algorithm would hold the second. Acknowledge every segment at once.
    DWORD ackEvery = 1, returned = 0;
    WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &ackEvery, sizeof ackEvery, nullptr, 0, &returned,
             nullptr, nullptr);
    return s;
}

// A name lookup that may outlive the wait for it: getaddrinfo has no time
// limit of its own, so it runs on a thread that owns what it fills in.
struct NameLookup {
    std::string host;
    std::string port;
    int result = 0;
    addrinfo* found = nullptr;

    ~NameLookup() {
        if (found) freeaddrinfo(found);
    }
    void Run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    }
};

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, const std::string& port,
                                              milliseconds timeout, ConnectError& error) {
    if (!WinsockStarted()) {
        error = {ConnectFailure::kOther, 0, "Winsock did not start"};
        return nullptr;
    }
    const auto deadline = Clock::now() + timeout;
    auto lookup = std::make_shared<NameLookup>();
    lookup->host = host;
    lookup->port = port;
    if (!FinishesBefore([lookup] { lookup->Run(); }, deadline)) {
        if (NetworkWaitsStopped()) {
            error = ErrorFromCode(kStopCode);
        } else if (Clock::now() >= deadline) {
            error = {
                ConnectFailure::kTimedOut, WSAETIMEDOUT,
                "the host name lookup took longer than " + std::to_string(timeout.count()) + " ms"};
        } else {
            error = {ConnectFailure::kOther, 0, "the host name lookup could not start"};
        }
        return nullptr;
    }
    if (lookup->result != 0) {
        error = {ConnectFailure::kNameNotFound, lookup->result,
                 "host name not found (error " + std::to_string(lookup->result) + ")"};
        return nullptr;
    }
    error = {ConnectFailure::kOther, 0, "no address to connect to"};
    SOCKET s = INVALID_SOCKET;
    for (const addrinfo* a = lookup->found; a && s == INVALID_SOCKET; a = a->ai_next) {
        s = ConnectOne(*a, deadline, error);
        if (error.kind == ConnectFailure::kTimedOut || error.kind == ConnectFailure::kStopped)
            break;
    }
    if (s == INVALID_SOCKET) return nullptr;
    error = {};
    return std::unique_ptr<TcpStream>(new TcpStream(static_cast<std::intptr_t>(s)));
}

TcpStream::~TcpStream() {
    const SOCKET s = static_cast<SOCKET>(handle_);
    if (!lost_ && shutdown(s, SD_SEND) == 0) {
        // Reading on until the peer hangs up keeps our close from resetting
        // the connection over unread bytes. A peer that keeps sending gets no
        // more than kNetworkCloseWait; after a stop, nothing more goes out that would
        // need it.
        const auto deadline = Clock::now() + kNetworkCloseWait;
        std::uint8_t discard[4096];
        while (!NetworkWaitsStopped() && Clock::now() < deadline &&
               Receive(discard, sizeof discard, deadline) > 0) {
        }
    }
    closesocket(s);
}

int TcpStream::Receive(std::uint8_t* buffer, int n, Clock::time_point deadline) {
    if (lost_) return -1;
    if (n <= 0) return 0;
    const SOCKET s = static_cast<SOCKET>(handle_);
    for (;;) {
        const int got = recv(s, reinterpret_cast<char*>(buffer), n, 0);
        if (got > 0) return got;
        if (got == 0) return Fail();
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK && code != WSAEINTR) return Fail();
        if (!WaitReady(s, false, deadline)) return 0;
    }
}

int TcpStream::Send(const std::uint8_t* bytes, int n, Clock::time_point deadline) {
    if (lost_) return 0;
    const SOCKET s = static_cast<SOCKET>(handle_);
    int done = 0;
    while (done < n) {
        const int put = send(s, reinterpret_cast<const char*>(bytes + done), n - done, 0);
        if (put > 0) {
            done += put;
            continue;
        }
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK && code != WSAEINTR) {
            Fail();
            return done;
        }
        if (!WaitReady(s, true, deadline)) return done;
    }
    return done;
}

int TcpStream::Fail() {
    lost_ = true;
    return -1;
}

}  // namespace korvalith::net
