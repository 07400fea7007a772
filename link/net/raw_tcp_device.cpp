#include "link/net/raw_tcp_device.h"

#include "link/net/io_deadlines.h"

namespace korvalith::net {

IoResult RawTcpDevice::Read(unsigned char* buffer, int n) {
    if (n <= 0) return {stream_->Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    const int got = stream_->Receive(buffer, n, ReadDeadline());
    if (got < 0) return {IoOutcome::kLost, 0};
    if (got == 0) return {IoOutcome::kTimedOut, 0};
    return {IoOutcome::kDone, got};
}

IoResult RawTcpDevice::Write(const unsigned char* buffer, int n) {
    if (n < 0) return {IoOutcome::kTimedOut, 0};
    if (stream_->Send(buffer, n, WriteDeadline(n))) return {IoOutcome::kDone, n};
    return {stream_->Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
}

}  // namespace korvalith::net
