// TcpStream::Connect, the same on every platform over the calls of
// socket_calls.h: the name lookup on a thread of its own, then each address in
// turn, all within one deadline and ended at once by a stop.

#include <algorithm>
#include <memory>
#include <string>

#include "link/net/socket_calls.h"
#include "link/net/stop_waits.h"
#include "link/net/tcp_stream.h"

namespace korvalith::net {
namespace {

using Clock = TcpStream::Clock;

ConnectError StoppedError() {
    return {ConnectFailure::kStopped, 0, "stopped before the connection was made"};
}

// One attempt on one address; the socket, or kNoSocket with `error` set.
std::intptr_t ConnectOne(const addrinfo& address, Clock::time_point deadline, const StopFlag* stop,
                         ConnectError& error) {
    int code = 0;
    const std::intptr_t socket = sockets::BeginConnect(address, code);
    if (socket == sockets::kNoSocket) {
        error = sockets::ErrorFromCode(code);
        return sockets::kNoSocket;
    }
    bool stopped = false;
    while (code == sockets::kPending) {
        const auto left = deadline - Clock::now();
        if (StopAsked(stop)) {
            stopped = true;
        } else if (left <= Clock::duration::zero()) {
            code = sockets::kTimedOutCode;
        } else {
            // A wait of at most kStopCheck, so that a stop is seen in time.
            sockets::AwaitConnect(socket, std::min<Clock::duration>(left, kStopCheck), code);
            continue;
        }
        break;
    }
    if (stopped || code != 0) {
        sockets::Close(socket);
        error = stopped ? StoppedError() : sockets::ErrorFromCode(code);
        return sockets::kNoSocket;
    }
    sockets::SetLinkOptions(socket);
    return socket;
}

// A name lookup that may outlive the wait for it: the resolver has no time
// limit of its own, so it runs on a thread that owns what it fills in.
struct NameLookup {
    std::string host;
    std::string port;
    int result = 0;
    int systemCode = 0;
    addrinfo* found = nullptr;

    ~NameLookup() {
        if (found) sockets::FreeAddresses(found);
    }
    void Run() { result = sockets::LookUp(host, port, found, systemCode); }
};

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, const std::string& port,
                                              std::chrono::milliseconds timeout,
                                              std::shared_ptr<const StopFlag> stop,
                                              ConnectError& error) {
    if (!sockets::Started(error)) return nullptr;
    const auto deadline = Clock::now() + timeout;
    auto lookup = std::make_shared<NameLookup>();
    lookup->host = host;
    lookup->port = port;
    if (!FinishesBefore([lookup] { lookup->Run(); }, deadline, stop.get())) {
        if (StopAsked(stop.get())) {
            error = StoppedError();
        } else if (Clock::now() >= deadline) {
            error = {
                ConnectFailure::kTimedOut, sockets::kTimedOutCode,
                "the host name lookup took longer than " + std::to_string(timeout.count()) + " ms"};
        } else {
            error = {ConnectFailure::kOther, 0, "the host name lookup could not start"};
        }
        return nullptr;
    }
    if (lookup->result != 0) {
        error = sockets::NameNotFound(lookup->result, lookup->systemCode);
        return nullptr;
    }
    // The first address that takes the connection; when none does, the
    // reason of the last one tried.
    error = {ConnectFailure::kOther, 0, "no address to connect to"};
    std::intptr_t socket = sockets::kNoSocket;
    for (const addrinfo* a = lookup->found; a && socket == sockets::kNoSocket;
         a = sockets::NextAddress(*a)) {
        socket = ConnectOne(*a, deadline, stop.get(), error);
        if (error.kind == ConnectFailure::kTimedOut || error.kind == ConnectFailure::kStopped)
            break;
    }
    if (socket == sockets::kNoSocket) return nullptr;
    error = {};
    return std::unique_ptr<TcpStream>(new TcpStream(socket, std::move(stop)));
}

}  // namespace korvalith::net
