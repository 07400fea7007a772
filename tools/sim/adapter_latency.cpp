#include "tools/sim/adapter_latency.h"

namespace korvalith::sim {

AdapterLatency::AdapterLatency(Clock::duration timer, Clock::time_point pluggedIn,
                               std::size_t bufferBytes)
    : timer_(timer), bufferBytes_(bufferBytes < 1 ? 1 : bufferBytes), lastSent_(pluggedIn) {}

Clock::time_point AdapterLatency::Release(Clock::time_point arrived) {
    if (timer_ <= Clock::duration::zero()) return arrived;
    // The timer ran out (perhaps many times) since the last sending: what was
    // held went then. A byte that arrives as the timer runs out waits for the
    // next time.
    if (arrived >= lastSent_ + timer_) {
        lastSent_ += ((arrived - lastSent_) / timer_) * timer_;
        held_ = 0;
    }
    if (++held_ >= bufferBytes_) {
        lastSent_ = arrived;
        held_ = 0;
        return arrived;
    }
    return lastSent_ + timer_;
}

}  // namespace korvalith::sim
