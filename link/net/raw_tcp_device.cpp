#include "link/net/raw_tcp_device.h"

#include <cstdint>

#include "link/net/io_deadlines.h"

namespace korvalith::net {

std::unique_ptr<RawTcpDevice> RawTcpDevice::Open(std::unique_ptr<NetStream> stream) {
    std::unique_ptr<RawTcpDevice> device(new RawTcpDevice(std::move(stream)));
    device->DiscardInput();
    return device;
}

void RawTcpDevice::DiscardInput() {
    std::uint8_t stale[4096];
    int dropped = 0;
    int got = 0;
    while (dropped < kMaxDiscardedAtOnce &&
           (got = stream_->Receive(stale, sizeof stale, NetStream::Clock::now())) > 0) {
        dropped += got;
    }
}

IoResult RawTcpDevice::Read(unsigned char* buffer, int n) {
    if (n <= 0) return {stream_->Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    const int got = stream_->Receive(buffer, n, ReadDeadline());
    if (got < 0) return {IoOutcome::kLost, 0};
    if (got == 0) return {IoOutcome::kTimedOut, 0};
    return {IoOutcome::kDone, got};
}

IoResult RawTcpDevice::Write(const unsigned char* buffer, int n) {
    if (n < 0) return {IoOutcome::kTimedOut, 0};
    if (stream_->Send(buffer, n, WriteDeadline(n)) == n) return {IoOutcome::kDone, n};
    return {stream_->Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
}

}  // namespace korvalith::net
