#include "tools/sim/adapter_latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace korvalith::simtest {
namespace {

using sim::AdapterLatency;
using sim::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point() + std::chrono::seconds(100);

TEST(AdapterLatency, HoldsEachByteUntilTheTimerRunsOut) {
    // The timer runs out at 16, 32, 48 ... ms after the chip was plugged in.
    struct Case {
        microseconds arrived;
        microseconds released;
    };
    const std::vector<Case> cases = {
        {microseconds(0), milliseconds(16)},         // at once after plugging in
        {microseconds(20'800), milliseconds(32)},    // an answer 20.8 ms into the next period
        {microseconds(20'900), milliseconds(32)},    // its second byte goes with it
        {milliseconds(32), milliseconds(48)},        // as the timer runs out: waits for the next
        {microseconds(47'999), milliseconds(48)},    // just before it: goes with it
        {milliseconds(1'000), milliseconds(1'008)},  // after a long quiet time, on the same beat
    };
    AdapterLatency adapter(milliseconds(16), t0);
    for (const Case& c : cases) {
        EXPECT_EQ(adapter.Release(t0 + c.arrived), t0 + c.released) << c.arrived.count() << " us";
    }
}

TEST(AdapterLatency, AFullBufferGoesAtOnceAndStartsTheTimerAgain) {
    AdapterLatency adapter(milliseconds(16), t0, 4);
    const Clock::time_point start = t0 + milliseconds(5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(adapter.Release(start + milliseconds(i)), t0 + milliseconds(16));
    // The fourth byte fills it: all four go now.
    EXPECT_EQ(adapter.Release(start + milliseconds(3)), start + milliseconds(3));
    // The timer now counts from that sending, not from the old beat.
    EXPECT_EQ(adapter.Release(start + milliseconds(4)), start + milliseconds(3 + 16));
}

TEST(AdapterLatency, WithoutATimerEveryByteGoesAtOnce) {
    AdapterLatency adapter(Clock::duration::zero(), t0);
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point at = t0 + microseconds(i * 521);
        EXPECT_EQ(adapter.Release(at), at);
    }
}

// Against the definition, for any arrivals, with the bytes held when the
// buffer fills going with the byte that filled it: each byte goes no earlier
// than it arrived and at most a timer after, in order; the chip sends
// either as the timer runs out (a whole number of timers after the last full
// buffer) with fewer bytes than its buffer holds, or as the buffer fills with
// exactly that many.
TEST(AdapterLatency, AnyArrivalsKeepTheDefinition) {
    std::mt19937 random(29);
    constexpr std::size_t kBuffer = 62;
    for (const int timerMs : {1, 2, 16, 255}) {
        const Clock::duration timer = milliseconds(timerMs);
        AdapterLatency adapter(timer, t0, kBuffer);
        std::vector<Clock::time_point> arrivals, releases;
        std::vector<bool> fills;
        Clock::time_point arrived = t0;
        for (int i = 0; i < 20'000; ++i) {
            // Mostly back to back at the line's pace, sometimes a pause.
            arrived +=
                random() % 8 == 0 ? microseconds(random() % (timerMs * 3000)) : microseconds(521);
            const Clock::time_point released = adapter.Release(arrived);
            const bool fill = released == arrived;
            if (fill) {
                for (auto& earlier : releases) earlier = std::min(earlier, released);
            }
            arrivals.push_back(arrived);
            releases.push_back(released);
            fills.push_back(fill);
        }
        Clock::time_point lastFill = t0;
        std::size_t k = 0;
        while (k < releases.size()) {
            std::size_t end = k;
            while (end < releases.size() && releases[end] == releases[k]) ++end;
            const std::size_t sent = end - k;
            const bool fill = fills[end - 1];
            if (fill) {
                EXPECT_EQ(sent, kBuffer) << "sending at byte " << k;
                lastFill = releases[k];
            } else {
                EXPECT_LT(sent, kBuffer) << "sending at byte " << k;
                EXPECT_EQ((releases[k] - lastFill) % timer, Clock::duration::zero())
                    << "sending at byte " << k;
            }
            for (std::size_t i = k; i < end; ++i) {
                ASSERT_GE(releases[i], arrivals[i]);
                ASSERT_LE(releases[i] - arrivals[i], timer);
                if (i > 0) {
                    ASSERT_GE(releases[i], releases[i - 1]);
                }
            }
            k = end;
        }
    }
}

}  // namespace
}  // namespace korvalith::simtest
