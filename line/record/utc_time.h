#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalith::line {

// Milliseconds since 1970-01-01T00:00:00Z.
using UtcMillis = std::int64_t;

// "2026-12-15T09:57:33.123Z" as the log writes it; also without the
// fraction or the seconds, with a blank for the T, with an offset (+01:00)
// instead of the Z, or a date alone (its midnight). No Z and no offset means
// UTC too. Years 0001 to 9999, in UTC as well once the offset is applied;
// nullopt for anything else.
std::optional<UtcMillis> ParseUtcTime(std::string_view text);

// "2026-12-15T09:57:33.123Z", as a record holds its time.
std::string RecordTimeText(UtcMillis when);

// The clock's time to the millisecond below.
UtcMillis UtcMillisOf(std::chrono::system_clock::time_point when);

// "2026-12-15 09:57:33" (UTC), or "2026-12-15 09:00" with `withSeconds` false.
std::string FormatUtcTime(UtcMillis when, bool withSeconds = true);

// "2026-12-15T09:57:33Z", for a document a program reads.
std::string IsoUtcTime(UtcMillis when);

// floor(a / b) for b > 0, also for a below zero.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a % b < 0) != (b < 0) ? 1 : 0);
}

}  // namespace korvalith::line
