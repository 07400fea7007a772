#pragma once

#include <chrono>
#include <cstddef>

#include "tools/sim/line_pacer.h"

namespace korvalith::sim {

// A USB-serial adapter with a latency timer between the unit and the PC, on
// the unit's answers. The chip sends what it holds to the PC when its timer
// runs out, the timer counting from the chip's last sending; an idle chip
// sends its status bytes each time, so the timer runs out every `timer`. A
// buffer that fills goes at once, and the timer starts again from then.
// With a timer of zero there is no adapter: every byte goes on at once.
class AdapterLatency {
public:
    // 62 bytes: a full-speed USB packet of 64 less the chip's two status bytes.
    static constexpr std::size_t kBufferBytes = 62;

    AdapterLatency(Clock::duration timer, Clock::time_point pluggedIn,
                   std::size_t bufferBytes = kBufferBytes);

    // A byte whose last bit reached the chip at `arrived` (never before the
    // one before it): gives the moment the chip sends it on to the PC. When
    // that is `arrived` itself the byte filled the buffer, and the bytes held
    // with it go then too, earlier than the moment given for them.
    Clock::time_point Release(Clock::time_point arrived);

private:
    Clock::duration timer_;
    std::size_t bufferBytes_;
    Clock::time_point lastSent_;
    std::size_t held_ = 0;
};

}  // namespace korvalith::sim
