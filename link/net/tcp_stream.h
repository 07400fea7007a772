#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace korvalith::net {

// Why a connection could not be made.
enum class ConnectFailure { kNone, kNameNotFound, kRefused, kNoRoute, kTimedOut, kOther };

struct ConnectError {
    ConnectFailure kind = ConnectFailure::kNone;
    int systemCode = 0;  // errno (or the resolver's code for kNameNotFound)
    std::string detail;  // the reason in plain words
};

// One connected TCP stream, with every socket call of the program behind it
// (a platform's socket layer stays in this class's source file). Not thread-safe.
class TcpStream {
public:
    using Clock = std::chrono::steady_clock;

    // Resolves host and connects to the first address that takes the
    // connection, giving up after `timeout` in all. nullptr with `error` set
    // on failure.
    static std::unique_ptr<TcpStream> Connect(const std::string& host, const std::string& port,
                                              std::chrono::milliseconds timeout,
                                              ConnectError& error);

    // Closes without losing what was written: the sending side is shut down
    // first and the peer given a short while to take the bytes.
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Gives what is waiting, up to n bytes, at once; else waits until
    // `deadline` for the first bytes. 0 when nothing came, -1 once the peer has
    // closed or reset the connection.
    int Receive(std::uint8_t* buffer, int n, Clock::time_point deadline);

    // Sends all n bytes before `deadline`. False on time-out or when the
    // connection has gone (then Lost() says so).
    bool Send(const std::uint8_t* bytes, int n, Clock::time_point deadline);

    // True once the peer has closed or reset the connection.
    bool Lost() const { return lost_; }

private:
    explicit TcpStream(std::intptr_t handle) : handle_(handle) {}
    int Fail();  // notes the connection as lost; gives -1

    std::intptr_t handle_;  // the socket (a descriptor, or a Winsock SOCKET)
    bool lost_ = false;
};

}  // namespace korvalith::net
