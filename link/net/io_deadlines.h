#pragma once

#include <chrono>

#include "link/net/tcp_stream.h"

namespace korvalith::net {

// The read rule and the write rule of a local port, as deadlines from now: the
// first byte within 250 ms; n bytes written within 250 ms + n ms.
inline TcpStream::Clock::time_point ReadDeadline() {
    return TcpStream::Clock::now() + std::chrono::milliseconds(250);
}
inline TcpStream::Clock::time_point WriteDeadline(int n) {
    return TcpStream::Clock::now() + std::chrono::milliseconds(250) + std::chrono::milliseconds(n);
}

}  // namespace korvalith::net
