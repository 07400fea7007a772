#pragma once

#include <chrono>
#include <deque>
#include <memory>

#include "link/net/com_port_client.h"
#include "link/net/tcp_stream.h"
#include "link/net/telnet_codec.h"
#include "link/port_device.h"

namespace korvalith::net {

// rfc2217://: the link over telnet to a device server that sets up the serial
// line as asked. Data goes escaped both ways, so every byte value passes; the
// server's option traffic is answered on the way and never reaches the link.
class Rfc2217Device final : public PortDevice {
public:
    // Sets the line up over a fresh connection (see ComPortClient) and checks
    // each answer, giving up after `timeout`. nullptr with `error` set when the
    // server refuses, answers wrongly, says nothing in time or hangs up.
    static std::unique_ptr<Rfc2217Device> Open(std::unique_ptr<TcpStream> stream,
                                               std::chrono::milliseconds timeout, OpenError& error);

    IoResult Read(unsigned char* buffer, int n) override;
    IoResult Write(const unsigned char* buffer, int n) override;
    bool SetupBuffers() override { return !stream_->Lost(); }
    bool Lost() const override { return stream_->Lost(); }

private:
    explicit Rfc2217Device(std::unique_ptr<TcpStream> stream) : stream_(std::move(stream)) {}

    // Takes what arrives before `deadline` (at least one read, which does not
    // wait when the deadline has passed), answers the server's options and
    // queues the data. False once the connection has gone.
    bool Take(TcpStream::Clock::time_point deadline);
    void Decode(const std::uint8_t* bytes, std::size_t n);

    std::unique_ptr<TcpStream> stream_;
    TelnetDecoder decoder_;
    ComPortClient client_;
    std::deque<std::uint8_t> data_;  // decoded, not yet read
    ByteVector answers_;             // option answers waiting to be sent
    std::string spoken_;             // text from the server before the line was set up
};

}  // namespace korvalith::net
