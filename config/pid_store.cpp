#include "config/pid_store.h"

#include <cstdint>
#include <limits>

namespace korvalith {

namespace {

constexpr PidFieldRule kRules[kPidFieldCount] = {
    {"PID sample time", 5, std::nullopt, "PID sample time is not valid",
     "PID sample time is too small"},
    {"proportional gain", 0, 10, "Proportional gain value is not valid",
     "Proportional gain value is out of range"},
    {"integral gain", 0, 10, "Integral gain value is not valid",
     "Integral gain value is out of range"},
    {"integral sample time", 5, std::nullopt, "Integral sample time is not valid",
     "Integral sample time is too small"},
    {"integral threshold", 0, std::nullopt, "Integral threshold value is not valid",
     "Integral threshold value is out of range"},
    {"derivative gain", 0, 10, "Derivative gain value is not valid",
     "Derivative gain value is out of range"},
    {"derivative threshold", 0, std::nullopt, "Derivative threshold value is not valid",
     "Derivative threshold value is out of range"},
};

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v < base ? v : -1;
}

bool InRange(std::int32_t value, const PidFieldRule& rule) {
    return value >= rule.min && (!rule.max || value <= *rule.max);
}

}  // namespace

const PidFieldRule& RuleFor(PidField field) { return kRules[static_cast<int>(field)]; }

std::optional<std::int32_t> ParsePidValue(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        pos += 2;
    } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        base = 16;
        pos += 1;
    }
    if (pos == text.size()) {
        return std::nullopt;  // nothing, a sign alone or a prefix without digits
    }
    // A value beyond the signed 32-bit range does not parse rather than wrap.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = DigitValue(text[pos], base);
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::vector<std::string> ValidatePidFields(const std::array<std::string, kPidFieldCount>& texts,
                                           bool outputTicked, PidStore& store) {
    std::vector<std::string> lines;
    for (int i = 0; i < kPidFieldCount; ++i) {
        const auto field = static_cast<PidField>(i);
        const PidFieldRule& rule = RuleFor(field);
        // A value that parses is stored before its range test, so a value that
        // fails the test stays in the store.
        if (const auto value = ParsePidValue(texts[i])) {
            store[field] = *value;
        } else {
            lines.emplace_back(rule.notValidLine);
        }
        if (!InRange(store[field], rule)) {
            lines.emplace_back(rule.rangeLine);
        }
    }
    store.outputPidValues = outputTicked ? 1 : 0;
    return lines;
}

}  // namespace korvalith
