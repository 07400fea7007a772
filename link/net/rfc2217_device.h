#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "link/limits.h"
#include "link/net/net_stream.h"
#include "link/net/rfc2217_negotiation.h"
#include "link/net/telnet_codec.h"
#include "link/port_device.h"

namespace korvalith::net {

// rfc2217://: the link over telnet to a device server that sets up the serial
// line as asked. Data goes escaped both ways, so every byte value passes; the
// server's option traffic is answered on the way and never reaches the link.
// What it keeps is bounded: a server that goes past a bound breaks the
// protocol, and the device counts as lost from then on.
class Rfc2217Device final : public PortDevice {
public:
    // Sets the line up over a fresh connection (see Rfc2217Negotiation) and checks
    // each answer, giving up after `timeout`. nullptr with `error` set when the
    // server refuses, answers wrongly, says nothing in time, breaks the
    // protocol or hangs up.
    static std::unique_ptr<Rfc2217Device> Open(std::unique_ptr<NetStream> stream,
                                               std::chrono::milliseconds timeout, OpenError& error);

    // The two halves of Open: a device on a fresh connection, then its set-up,
    // run once. A device whose set-up failed is of no use.
    explicit Rfc2217Device(std::unique_ptr<NetStream> stream) : stream_(std::move(stream)) {}
    bool SetUp(std::chrono::milliseconds timeout, OpenError& error);

    IoResult Read(unsigned char* buffer, int n) override;
    IoResult Write(const unsigned char* buffer, int n) override;
    // The data kept and what the connection holds now, up to
    // kMaxDiscardedAtOnce received bytes; option traffic among it is still
    // answered.
    void DiscardInput() override;
    bool SetupBuffers() override { return !Lost(); }
    bool Lost() const override { return stream_->Lost() || !fault_.empty(); }

    // Data bytes received and not read yet.
    std::size_t Queued() const { return data_.size(); }
    // How the server broke the protocol, in plain words; empty while it has not.
    const std::string& Fault() const { return fault_; }

private:
    // Receives what arrives before `deadline`, up to `most` bytes, and decodes
    // it. As NetStream::Receive: the count, 0 when nothing came, -1 once the
    // connection has gone.
    int Take(NetStream::Clock::time_point deadline, std::size_t most);
    void Decode(const std::uint8_t* bytes, std::size_t n);
    void Keep(const ByteVector& data);
    // Sends what waits to go out before `deadline`; true when all of it went.
    bool Flush(NetStream::Clock::time_point deadline);
    // Sends what it can at once; a server that leaves too much unsent breaks
    // the protocol.
    void FlushNow();
    void Break(std::string why);

    std::unique_ptr<NetStream> stream_;
    TelnetDecoder decoder_;
    Rfc2217Negotiation client_;
    std::deque<std::uint8_t> data_;  // decoded, not yet read
    // What must go out before anything else: answers to the server's option
    // traffic, and the rest of a telnet sequence that a timed-out send cut.
    ByteVector pending_;
    std::string spoken_;  // text from the server before the line was set up
    std::string fault_;
};

}  // namespace korvalith::net
