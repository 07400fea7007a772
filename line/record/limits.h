// The attempt record's limits, in one place: what a record may hold and how
// long a line of it may be. The README states them; tests/line and
// tests/cli/limits_test.cpp hold the documents to these figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvalith::line {

// A record is some 400 bytes, its two paths at most 4 kB each: a longer line
// is no record of this tool's and is not read.
inline constexpr std::size_t kMaxRecordLineBytes = 16 * 1024;

// A station's, an operator's or a lot's name: a host's name fits (Linux
// allows 64 bytes), so does a person's full name or a lot number.
inline constexpr std::size_t kMaxNameBytes = 128;

// Words and packets of an attempt: no image comes near; the bound keeps the
// report's arithmetic exact.
inline constexpr std::uint64_t kMaxSentCount = std::uint64_t{1} << 30;

// Every wait of an attempt has its time-out: no attempt comes near a day, and
// a figure far beyond it would only spoil a report's quantiles.
inline constexpr double kMaxAttemptSeconds = 86'400;

}  // namespace korvalith::line
