#pragma once

#include <memory>

#include "link/limits.h"
#include "link/net/net_stream.h"
#include "link/port_device.h"

namespace korvalith::net {

// tcp://: the link's bytes over a TCP connection as they are. The device
// server at the other end owns the line settings.
class RawTcpDevice final : public PortDevice {
public:
    // The device on a fresh connection, with what the server has sent already
    // dropped (DiscardInput), as the purge of a local port drops what waited
    // on the line. Nothing more is waited for.
    static std::unique_ptr<RawTcpDevice> Open(std::unique_ptr<NetStream> stream);

    IoResult Read(unsigned char* buffer, int n) override;
    IoResult Write(const unsigned char* buffer, int n) override;
    // What the connection holds now, up to kMaxDiscardedAtOnce.
    void DiscardInput() override;
    bool SetupBuffers() override { return !stream_->Lost(); }
    bool Lost() const override { return stream_->Lost(); }

private:
    explicit RawTcpDevice(std::unique_ptr<NetStream> stream) : stream_(std::move(stream)) {}

    std::unique_ptr<NetStream> stream_;
};

}  // namespace korvalith::net
