#pragma once

#include <chrono>

#include "link/limits.h"
#include "link/net/net_stream.h"

namespace korvalith::net {

// The read rule and the write rule of a local port, as deadlines from now.
inline NetStream::Clock::time_point ReadDeadline() {
    return NetStream::Clock::now() + kReadFirstByteTimeout;
}
inline NetStream::Clock::time_point WriteDeadline(int n) {
    return NetStream::Clock::now() + kWriteTimeoutBase + kWriteTimeoutPerByte * n;
}

}  // namespace korvalith::net
