/*
 * Gives each byte its turn: it starts when it is ready or when the one before it in its direction
 * is done, whichever is later.
 */
#include "tools/sim/line_pacer.h"

#include <algorithm>

namespace korvalith::sim {

Clock::time_point LinePacer::Received(Clock::time_point readAt) {
    if (byteTime_ == Clock::duration::zero()) return readAt;
    receiveFree_ = std::max(readAt, receiveFree_) + byteTime_;
    return receiveFree_;
}

std::vector<Clock::time_point> LinePacer::Schedule(Clock::time_point earliest, std::size_t n) {
    std::vector<Clock::time_point> done(n, earliest);
    if (byteTime_ == Clock::duration::zero() || n == 0) return done;
    const Clock::time_point start = std::max(earliest, sendFree_);
    // From a start of 100 with a byte time of 5: 105, 110, 115.
    for (std::size_t i = 0; i < n; ++i) done[i] = start + byteTime_ * static_cast<long>(i + 1);
    sendFree_ = done.back();
    return done;
}

}  // namespace korvalith::sim
