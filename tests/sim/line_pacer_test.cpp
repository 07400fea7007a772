#include "tools/sim/line_pacer.h"

#include <gtest/gtest.h>

namespace korvalith::simtest {
namespace {

using sim::Clock;
using sim::LinePacer;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point() + std::chrono::seconds(100);

TEST(LinePacer, ReceivedBytesTakeTheirTurnOnTheLine) {
    LinePacer pacer(milliseconds(1));
    // Three bytes read together arrived one after the other.
    EXPECT_EQ(pacer.Received(t0), t0 + milliseconds(1));
    EXPECT_EQ(pacer.Received(t0), t0 + milliseconds(2));
    EXPECT_EQ(pacer.Received(t0), t0 + milliseconds(3));
    // A byte read after the line went idle costs one byte time from its read.
    EXPECT_EQ(pacer.Received(t0 + milliseconds(10)), t0 + milliseconds(11));
}

TEST(LinePacer, RepliesStartNoEarlierThanAllowedAndQueueBehindEachOther) {
    LinePacer pacer(milliseconds(1));
    const auto first = pacer.Schedule(t0, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], t0 + milliseconds(1));
    EXPECT_EQ(first[1], t0 + milliseconds(2));
    // Allowed to start at once, but the line is still busy with the first.
    const auto second = pacer.Schedule(t0 + microseconds(500), 1);
    EXPECT_EQ(second[0], t0 + milliseconds(3));
}

TEST(LinePacer, WithoutLineCostEverythingIsAtOnce) {
    LinePacer pacer(Clock::duration::zero());
    EXPECT_EQ(pacer.Received(t0), t0);
    for (const auto due : pacer.Schedule(t0, 6)) EXPECT_EQ(due, t0);
}

TEST(LinePacer, LongTransfersKeepTheRateWithoutDrift) {
    // 20,000 bytes at 19200 baud take 10.4167 s; the deadlines are absolute,
    // so the only error is the rounding of one byte time to a nanosecond.
    LinePacer pacer(sim::kByteTimeAt19200);
    Clock::time_point last;
    for (int i = 0; i < 20000; ++i) last = pacer.Received(t0);
    const double seconds = std::chrono::duration<double>(last - t0).count();
    EXPECT_NEAR(seconds, 20000 * 10.0 / 19200, 1e-4);
}

}  // namespace
}  // namespace korvalith::simtest
