#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/limits.h"
#include "link/net/net_stream.h"
#include "link/net/stop_waits.h"

namespace korvalith::net {

// Why a connection could not be made.
enum class ConnectFailure { kNone, kNameNotFound, kRefused, kNoRoute, kTimedOut, kStopped, kOther };

struct ConnectError {
    ConnectFailure kind = ConnectFailure::kNone;
    int systemCode = 0;  // errno (or the resolver's code for kNameNotFound)
    std::string detail;  // the reason in plain words
};

// One connected TCP stream, with every socket call of the program behind it
// (a platform's socket layer stays in one source file per platform; Connect's
// sequence, the same on each, in tcp_connect.cpp). Every wait ends at its
// deadline or at its stop. Not thread-safe.
class TcpStream final : public NetStream {
public:
    // Resolves host and connects to the first address that takes the
    // connection, giving up after `timeout` in all, the name lookup included,
    // or at once when `stop` (which may be null) is asked for; the stream
    // keeps it for its own waits. nullptr with `error` set on failure.
    static std::unique_ptr<TcpStream> Connect(const std::string& host, const std::string& port,
                                              std::chrono::milliseconds timeout,
                                              std::shared_ptr<const StopFlag> stop,
                                              ConnectError& error);

    // Closes without losing what was written: the sending side is shut down
    // first and the peer given a short while (kNetworkCloseWait at most, however
    // much it still sends) to take the bytes.
    ~TcpStream() override;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    int Receive(std::uint8_t* buffer, int n, Clock::time_point deadline) override;
    int Send(const std::uint8_t* bytes, int n, Clock::time_point deadline) override;
    bool Lost() const override { return lost_; }
    bool Stopped() const override { return StopAsked(stop_.get()); }

private:
    TcpStream(std::intptr_t handle, std::shared_ptr<const StopFlag> stop)
        : handle_(handle), stop_(std::move(stop)) {}
    int Fail();  // notes the connection as lost; gives -1

    std::intptr_t handle_;  // the socket (a descriptor, or a Winsock SOCKET)
    std::shared_ptr<const StopFlag> stop_;
    bool lost_ = false;
};

}  // namespace korvalith::net
