/*
 * Converts between UTC text and milliseconds since 1970 with its own calendar arithmetic, so no
 * time zone setting plays a part. ParseUtcTime reads from left to right through Digits and Take,
 * which share one position, and turns the date into a day number with DaysFromCivil. The
 * formatting functions go the other way: they split off whole days with FloorDiv, and
 * CivilFromDays turns these into a date. Both directions count years from March, which puts the
 * leap day at the end of a year.
 */
#include "line/record/utc_time.h"

#include <cstdio>

namespace korvalith::line {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before.
    y -= m <= 2;
    const std::int64_t era = FloorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The days before a month, counted from 1 March: December is month 9, (153 * 9 + 2) / 5 = 275,
    // so 15 December is day 289. For later months the -3 wraps as unsigned and the sum wraps back.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01. For
    // the latter, era 4 gives 584388 and doe is 135080, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On an era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula: day 289 gives 1447 / 153 = 9, which is December, and 289 - 275 + 1
    // = 15.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool LeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Reads exactly `digits` decimal digits at `at`.
bool Digits(std::string_view text, std::size_t& at, int digits, unsigned& value) {
    // On a character that is no digit, `at` has already moved and `value` is partial, so a caller
    // must give up on false.
    if (text.size() < at + static_cast<std::size_t>(digits)) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[at++];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// Moves on only when it matches, so optional parts can be tried one after another.
bool Take(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::optional<UtcMillis> ParseUtcTime(std::string_view text) {
    std::size_t at = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!Digits(text, at, 4, year) || !Take(text, at, '-') || !Digits(text, at, 2, month) ||
        !Take(text, at, '-') || !Digits(text, at, 2, day)) {
        return std::nullopt;
    }
    // The month's range is tested before DaysInMonth uses it as an index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    if (Take(text, at, 'T') || Take(text, at, ' ')) {
        if (!Digits(text, at, 2, hour) || !Take(text, at, ':') || !Digits(text, at, 2, minute)) {
            return std::nullopt;
        }
        if (Take(text, at, ':')) {
            if (!Digits(text, at, 2, second)) return std::nullopt;
            if (Take(text, at, '.')) {
                // Milliseconds; further digits are read and passed over.
                unsigned digit = 0;
                int n = 0;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    // The loop has already seen a digit here, so the result needs no check.
                    Digits(text, at, 1, digit);
                    if (n < 3) millis = millis * 10 + digit;
                    ++n;
                }
                if (n == 0 || n > 9) return std::nullopt;
                // Pads a short fraction: ".5" reads as 5 and becomes 500, while ".123456" stays at
                // 123.
                for (; n < 3; ++n) millis *= 10;
            }
        }
        // A leap second, written as second 60, is refused.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    std::int64_t offsetMinutes = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const bool east = text[at++] == '+';
        unsigned h = 0, m = 0;
        if (!Digits(text, at, 2, h) || !Take(text, at, ':') || !Digits(text, at, 2, m) || h > 23 ||
            m > 59) {
            return std::nullopt;
        }
        offsetMinutes = (east ? 1 : -1) * static_cast<std::int64_t>(h * 60 + m);
    } else {
        // The Z is optional, so its absence is no error; anything else left over fails the next
        // test.
        Take(text, at, 'Z');
    }
    if (at != text.size()) return std::nullopt;
    const UtcMillis when =
        DaysFromCivil(year, month, day) * kMillisPerDay +
        ((static_cast<std::int64_t>(hour) * 60 + minute - offsetMinutes) * 60 + second) * 1000 +
        millis;
    // An offset can carry a time past either end of the years it may name.
    static const UtcMillis kFirst = DaysFromCivil(1, 1, 1) * kMillisPerDay;
    // An exclusive bound: the last time taken is 9999-12-31T23:59:59.999 UTC.
    // 0001-01-01T00:00+01:00 falls an hour before the first and is refused.
    static const UtcMillis kAfterLast = DaysFromCivil(10000, 1, 1) * kMillisPerDay;
    if (when < kFirst || when >= kAfterLast) return std::nullopt;
    return when;
}

std::string FormatUtcTime(UtcMillis when, bool withSeconds) {
    // Rounding down keeps the time of day from going negative: -1 gives day -1 and second 86399,
    // shown as 1969-12-31 23:59:59.
    const std::int64_t days = FloorDiv(when, kMillisPerDay);
    const std::int64_t inDay = (when - days * kMillisPerDay) / 1000;
    const Civil date = CivilFromDays(days);
    char text[48];
    if (withSeconds) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                      static_cast<long long>(date.year), date.month, date.day,
                      static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                      static_cast<long long>(inDay % 60));
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld",
                      static_cast<long long>(date.year), date.month, date.day,
                      static_cast<long long>(inDay / 3600),
                      static_cast<long long>(inDay / 60 % 60));
    }
    return text;
}

std::string RecordTimeText(UtcMillis when) {
    const std::int64_t days = FloorDiv(when, kMillisPerDay);
    const std::int64_t inDay = when - days * kMillisPerDay;
    std::string text = FormatUtcTime(when);
    // Index 10 is the blank after the date, which holds only while the year prints as four
    // characters.
    text[10] = 'T';
    char millis[8];
    // `inDay` is counted from the day's start, so the remainder is 0 to 999 even before 1970.
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(inDay % 1000));
    return text + millis;
}

UtcMillis UtcMillisOf(std::chrono::system_clock::time_point when) {
    // A plain duration_cast would round towards zero, and so upwards for times before 1970.
    return std::chrono::floor<std::chrono::milliseconds>(when).time_since_epoch().count();
}

std::string IsoUtcTime(UtcMillis when) {
    std::string text = FormatUtcTime(when);
    text[10] = 'T';
    return text + 'Z';
}

}  // namespace korvalith::line
