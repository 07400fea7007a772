#pragma once

#include <chrono>

#include "link/net/net_stream.h"

namespace korvalith::net {

// The read rule and the write rule of a local port, as deadlines from now: the
// first byte within 250 ms; n bytes written within 250 ms + n ms.
inline NetStream::Clock::time_point ReadDeadline() {
    return NetStream::Clock::now() + std::chrono::milliseconds(250);
}
inline NetStream::Clock::time_point WriteDeadline(int n) {
    return NetStream::Clock::now() + std::chrono::milliseconds(250) + std::chrono::milliseconds(n);
}

}  // namespace korvalith::net
