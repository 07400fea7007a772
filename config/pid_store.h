#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalith {

// The seven PID parameters in record and validation order (the integral gain
// comes before the integral sample time, unlike their order on screen).
enum class PidField {
    SampleTime,
    ProportionalGain,
    IntegralGain,
    IntegralSampleTime,
    IntegralThreshold,
    DerivativeGain,
    DerivativeThreshold,
};
inline constexpr int kPidFieldCount = 7;

// The PID parameter store: 0 everywhere at start. It may hold values that
// failed their range test: a value is written as soon as its text parses.
struct PidStore {
    std::array<std::int32_t, kPidFieldCount> values{};  // indexed by PidField
    std::uint8_t outputPidValues = 0;                   // 0 or 1

    std::int32_t& operator[](PidField f) { return values[static_cast<int>(f)]; }
    std::int32_t operator[](PidField f) const { return values[static_cast<int>(f)]; }
};

// What the dialog accepts for a field and the lines it writes for it.
struct PidFieldRule {
    const char* name;  // "PID sample time", "proportional gain", ...
    std::int32_t min;
    std::optional<std::int32_t> max;  // none: no upper bound in the dialog
    const char* notValidLine;         // "PID sample time is not valid"
    const char* rangeLine;            // "PID sample time is too small"
};
const PidFieldRule& RuleFor(PidField field);

// Leading blanks, an optional sign, then decimal digits or one of the prefixes
// $ x X 0x 0X and hexadecimal digits; nothing after. A signed 32-bit result.
std::optional<std::int32_t> ParsePidValue(std::string_view text);

// The OK button: texts in PidField order. Each text that parses is written to
// the store before its range test; the output flag is written at every call.
// Gives the memo lines in order; none means every field passed.
std::vector<std::string> ValidatePidFields(const std::array<std::string, kPidFieldCount>& texts,
                                           bool outputTicked, PidStore& store);

}  // namespace korvalith
