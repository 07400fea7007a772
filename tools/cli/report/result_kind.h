#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvalith::cli {

// The results a log line gives an attempt (ResultWord), in the order the
// report shows them; any other word counts as kOtherResult.
enum ResultKind : std::size_t {
    kDoneResult,
    kPortResult,
    kUnitResult,
    kFileResult,
    kStoppedResult,
    kOtherResult,
    kResultKinds,
};

inline constexpr std::array<const char*, kResultKinds> kResultNames = {"done", "port",    "unit",
                                                                       "file", "stopped", "other"};

ResultKind ResultKindOf(std::string_view word);

// Attempts by result.
using ResultCounts = std::array<std::uint64_t, kResultKinds>;

std::uint64_t Total(const ResultCounts& counts);
// The failures: every result but done.
std::uint64_t Failures(const ResultCounts& counts);
// The most frequent failure, the first in the order above on a tie;
// kDoneResult when there is none.
ResultKind MostFrequentFailure(const ResultCounts& counts);

}  // namespace korvalith::cli
