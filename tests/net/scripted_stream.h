#pragma once

// A connection played in memory, for what a socket on this machine won't do
// on demand: sends that stop halfway. What the server says comes in the
// pieces queued; a model server, when given, answers what the client sends.

#include <cstddef>
#include <deque>
#include <limits>

#include "link/net/net_stream.h"
#include "link/net/telnet_codec.h"
#include "tests/net/model_device_server.h"

namespace korvalith::net::test {

class ScriptedStream final : public NetStream {
public:
    explicit ScriptedStream(ModelServer* server = nullptr) : server_(server) {
        if (server_) Say(server_->Greeting());
    }

    // Queues a piece for the client's next receive.
    void Say(const ByteVector& piece) {
        if (!piece.empty()) incoming_.push_back(piece);
    }
    // Each send from now on takes at most this many bytes, then runs out of time.
    void TakeAtMost(std::size_t bytes) { takeAtMost_ = bytes; }
    // Everything the client has sent, as it went on the wire.
    const ByteVector& Sent() const { return sent_; }

    // Gives the next piece (or as much of it as fits); when none is left, the
    // deadline passed without a byte.
    int Receive(std::uint8_t* buffer, int n, Clock::time_point) override;
    int Send(const std::uint8_t* bytes, int n, Clock::time_point) override;
    bool Lost() const override { return false; }

private:
    ModelServer* server_;
    std::deque<ByteVector> incoming_;
    ByteVector sent_;
    std::size_t takeAtMost_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace korvalith::net::test
