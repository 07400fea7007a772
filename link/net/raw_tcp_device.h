#pragma once

#include <memory>

#include "link/net/tcp_stream.h"
#include "link/port_device.h"

namespace korvalith::net {

// tcp://: the link's bytes over a TCP connection as they are. The device
// server at the other end owns the line settings.
class RawTcpDevice final : public PortDevice {
public:
    explicit RawTcpDevice(std::unique_ptr<TcpStream> stream) : stream_(std::move(stream)) {}

    IoResult Read(unsigned char* buffer, int n) override;
    IoResult Write(const unsigned char* buffer, int n) override;
    bool SetupBuffers() override { return !stream_->Lost(); }
    bool Lost() const override { return stream_->Lost(); }

private:
    std::unique_ptr<TcpStream> stream_;
};

}  // namespace korvalith::net
