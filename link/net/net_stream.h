#pragma once

#include <chrono>
#include <cstdint>

namespace korvalith::net {

// A connected byte stream as the network devices use it: a TCP connection, or
// a scripted one in the tests and the fuzzer. Not thread-safe.
class NetStream {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~NetStream() = default;

    // Gives what is waiting, up to n bytes, at once; else waits until
    // `deadline` for the first bytes. 0 when nothing came in time (or its
    // stop was asked for), -1 once the peer has closed or reset the
    // connection.
    virtual int Receive(std::uint8_t* buffer, int n, Clock::time_point deadline) = 0;

    // Sends what it can of the n bytes before `deadline` and gives how many
    // went: n, or fewer on time-out, on a stop, or when the connection has
    // gone (then Lost() says so). A deadline already past sends only what the
    // connection takes without waiting.
    virtual int Send(const std::uint8_t* bytes, int n, Clock::time_point deadline) = 0;

    // True once the peer has closed or reset the connection.
    virtual bool Lost() const = 0;

    // True once the stop of the link it serves was asked for: its waits
    // end at once from then on.
    virtual bool Stopped() const { return false; }
};

}  // namespace korvalith::net
