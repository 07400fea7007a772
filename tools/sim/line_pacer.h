#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace korvalith::sim {

using Clock = std::chrono::steady_clock;

// One byte at 19200 baud with a start and a stop bit: 10 bits.
inline constexpr auto kByteTimeAt19200 =
    std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / 19200));

// The time bytes take on a serial line, kept as absolute moments so that
// rounding and late wake-ups never add up. With a byte time of zero the line
// costs nothing.
class LinePacer {
public:
    explicit LinePacer(Clock::duration byteTime) : byteTime_(byteTime) {}

    // A byte from the PC, read from the pseudo-terminal at `readAt`: gives
    // the moment its last bit would have arrived on the real line, the bytes
    // before it having taken their turn first.
    Clock::time_point Received(Clock::time_point readAt);

    // A reply of n bytes that may start at `earliest`: gives for each byte
    // the moment its last bit has left, after the bytes sent before it.
    std::vector<Clock::time_point> Schedule(Clock::time_point earliest, std::size_t n);

private:
    Clock::duration byteTime_;
    Clock::time_point receiveFree_{};
    Clock::time_point sendFree_{};
};

}  // namespace korvalith::sim
