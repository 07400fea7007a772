// TcpStream on Winsock: non-blocking sockets waited on with select, which,
// unlike WSAPoll, reports a connection that failed. Connect itself is in
// tcp_connect.cpp, on the calls here.

#include <algorithm>
#include <memory>
#include <string>

// winsock2.h first: the others build on its types.
// clang-format off
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>
// clang-format on

#include "link/net/socket_calls.h"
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

// A wait of `time`, but no more than kStopCheck, so that a stop is seen in time.
timeval Slice(Clock::duration time) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(time);
    const long long us =
        std::clamp<long long>(left.count(), 0, std::chrono::microseconds(kStopCheck).count());
    return timeval{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
}

// The time left until `deadline`, as a slice.
timeval SliceUntil(Clock::time_point deadline) { return Slice(deadline - Clock::now()); }

// One select on the socket for reading (or writing) and for a failure: 0 when
// `wait` passed, less on an error of select's own.
int SelectOnce(SOCKET s, bool forWrite, timeval wait) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    return select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
}

// Waits until the socket can be read (or written), the deadline passes or a
// stop is asked for; false in the last two cases. A failure on the socket
// counts as ready: the next call tells what it is.
bool WaitReady(SOCKET s, bool forWrite, Clock::time_point deadline, const TcpStream& stream) {
    for (;;) {
        if (Clock::now() >= deadline || stream.Stopped()) return false;
        if (SelectOnce(s, forWrite, SliceUntil(deadline)) != 0) return true;
    }
}

}  // namespace

// The connect's calls (socket_calls.h); the sequence is in tcp_connect.cpp.
namespace sockets {

const int kTimedOutCode = WSAETIMEDOUT;

bool Started(ConnectError& error) {
    if (WinsockStarted()) return true;
    error = {ConnectFailure::kOther, 0, "Winsock did not start"};
    return false;
}

int LookUp(const std::string& host, const std::string& port, addrinfo*& found, int& systemCode) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    systemCode = 0;
    return getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
}

void FreeAddresses(addrinfo* found) { freeaddrinfo(found); }

const addrinfo* NextAddress(const addrinfo& address) { return address.ai_next; }

ConnectError NameNotFound(int result, int /*systemCode*/) {
    return {ConnectFailure::kNameNotFound, result,
            "host name not found (error " + std::to_string(result) + ")"};
}

std::intptr_t BeginConnect(const addrinfo& address, int& code) {
    const SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        code = WSAGetLastError();
        return kNoSocket;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    code = 0;
    if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK) code = kPending;
    }
    return static_cast<std::intptr_t>(s);
}

void AwaitConnect(std::intptr_t socket, Clock::duration slice, int& code) {
    const SOCKET s = static_cast<SOCKET>(socket);
    const int n = SelectOnce(s, true, Slice(slice));
    if (n == 0) return;
    if (n < 0) {
        code = WSAGetLastError();
        return;
    }
    int length = sizeof code;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length) != 0)
        code = WSAGetLastError();
}

void Close(std::intptr_t socket) { closesocket(static_cast<SOCKET>(socket)); }

void SetLinkOptions(std::intptr_t socket) {
    const SOCKET s = static_cast<SOCKET>(socket);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // Each answer of the unit comes in bytes a character's time apart; with
    // our acknowledgement of the first held back, the device server's Nagle
    // algorithm would hold the second. Acknowledge every segment at once.
    DWORD ackEvery = 1, returned = 0;
    WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &ackEvery, sizeof ackEvery, nullptr, 0, &returned,
             nullptr, nullptr);
}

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
    default:
        return {ConnectFailure::kOther, code, "socket error " + std::to_string(code)};
    }
}

}  // namespace sockets

TcpStream::~TcpStream() {
    const SOCKET s = static_cast<SOCKET>(handle_);
    if (!lost_ && shutdown(s, SD_SEND) == 0) {
        // Reading on until the peer hangs up keeps our close from resetting
        // the connection over unread bytes. A peer that keeps sending gets no
        // more than kNetworkCloseWait; after a stop, nothing more goes out that would
        // need it.
        const auto deadline = Clock::now() + kNetworkCloseWait;
        std::uint8_t discard[4096];
        while (!Stopped() && Clock::now() < deadline &&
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
        if (!WaitReady(s, false, deadline, *this)) return 0;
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
        if (!WaitReady(s, true, deadline, *this)) return done;
    }
    return done;
}

int TcpStream::Fail() {
    lost_ = true;
    return -1;
}

}  // namespace korvalith::net
