#include "config/pid_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace korvalith {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Texts = std::array<std::string, kPidFieldCount>;

// Texts in store order: sample time, proportional gain, integral gain,
// integral sample time, integral threshold, derivative gain, derivative threshold.
const Texts kPassing = {"5", "0", "0", "5", "0", "0", "0"};

struct ParseCase {
    const char* text;
    std::optional<std::int32_t> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParsePidValueTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePidValueTest, FollowsTheConversionRule) {
    EXPECT_EQ(ParsePidValue(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParsePidValueTest,
    ::testing::Values(
        // Decimal, signs and leading blanks.
        ParseCase{"0", 0}, ParseCase{"7", 7}, ParseCase{"007", 7}, ParseCase{"999", 999},
        ParseCase{" 7", 7}, ParseCase{"   -1", -1}, ParseCase{"+5", 5}, ParseCase{"-0", 0},
        // Every hexadecimal prefix, digits of either case, with a sign.
        ParseCase{"$A", 10}, ParseCase{"$a", 10}, ParseCase{"xff", 255}, ParseCase{"XfF", 255},
        ParseCase{"0x1f", 31}, ParseCase{"0X1F", 31}, ParseCase{"-$A", -10}, ParseCase{" +x10", 16},
        ParseCase{"0x0", 0},
        // Nothing to convert, or something after the digits.
        ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt}, ParseCase{"-", std::nullopt},
        ParseCase{"+", std::nullopt}, ParseCase{"$", std::nullopt}, ParseCase{"x", std::nullopt},
        ParseCase{"0x", std::nullopt}, ParseCase{"-0X", std::nullopt},
        ParseCase{"7 ", std::nullopt}, ParseCase{"1a", std::nullopt},
        ParseCase{"abc", std::nullopt}, ParseCase{"+-5", std::nullopt},
        ParseCase{"- 5", std::nullopt}, ParseCase{"$-5", std::nullopt},
        ParseCase{"0x$5", std::nullopt}, ParseCase{"$G", std::nullopt},
        ParseCase{"\t7", std::nullopt}, ParseCase{"1.5", std::nullopt},
        ParseCase{"0b1", std::nullopt}, ParseCase{"x 1", std::nullopt},
        // The signed 32-bit range: its ends parse, one beyond does not.
        ParseCase{"2147483647", 2147483647}, ParseCase{"-2147483648", -2147483647 - 1},
        ParseCase{"$7FFFFFFF", 2147483647}, ParseCase{"-$80000000", -2147483647 - 1},
        ParseCase{"2147483648", std::nullopt}, ParseCase{"-2147483649", std::nullopt},
        ParseCase{"$80000000", std::nullopt}, ParseCase{"99999999999999999999", std::nullopt}));

TEST(ValidatePidFieldsTest, EmptyFieldsOnAFreshStoreGiveTheNineLinesInOrder) {
    PidStore store;
    const auto lines = ValidatePidFields(Texts{}, false, store);
    EXPECT_THAT(
        lines,
        ElementsAre("PID sample time is not valid", "PID sample time is too small",
                    "Proportional gain value is not valid", "Integral gain value is not valid",
                    "Integral sample time is not valid", "Integral sample time is too small",
                    "Integral threshold value is not valid", "Derivative gain value is not valid",
                    "Derivative threshold value is not valid"));
    EXPECT_EQ(store.values, (std::array<std::int32_t, kPidFieldCount>{}));
}

TEST(ValidatePidFieldsTest, LowestAcceptedValuesPassAndAreStored) {
    PidStore store;
    store.values.fill(77);
    EXPECT_THAT(ValidatePidFields(kPassing, false, store), IsEmpty());
    EXPECT_EQ(store.values, (std::array<std::int32_t, kPidFieldCount>{5, 0, 0, 5, 0, 0, 0}));

    const Texts highest = {"999", "10", "$A", "999", "999", "0xa", "999"};
    EXPECT_THAT(ValidatePidFields(highest, false, store), IsEmpty());
    EXPECT_EQ(store.values,
              (std::array<std::int32_t, kPidFieldCount>{999, 10, 10, 999, 999, 10, 999}));
}

struct RangeCase {
    PidField field;
    const char* text;
    const char* line;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << RuleFor(c.field).name << " \"" << c.text << '"';
}

class PidRangeTest : public ::testing::TestWithParam<RangeCase> {};

// One field out of range among passing ones: only its range line, and the
// value is in the store all the same.
TEST_P(PidRangeTest, GivesOnlyTheRangeLineAndStoresTheValue) {
    const RangeCase& c = GetParam();
    Texts texts = kPassing;
    texts[static_cast<int>(c.field)] = c.text;
    PidStore store;
    EXPECT_THAT(ValidatePidFields(texts, false, store), ElementsAre(c.line));
    EXPECT_EQ(store[c.field], *ParsePidValue(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PidRangeTest,
    ::testing::Values(
        RangeCase{PidField::SampleTime, "4", "PID sample time is too small"},
        RangeCase{PidField::ProportionalGain, "11", "Proportional gain value is out of range"},
        RangeCase{PidField::ProportionalGain, "50", "Proportional gain value is out of range"},
        RangeCase{PidField::ProportionalGain, "-1", "Proportional gain value is out of range"},
        RangeCase{PidField::IntegralGain, "11", "Integral gain value is out of range"},
        RangeCase{PidField::IntegralSampleTime, "-5", "Integral sample time is too small"},
        RangeCase{PidField::IntegralThreshold, "-1", "Integral threshold value is out of range"},
        RangeCase{PidField::DerivativeGain, "-1", "Derivative gain value is out of range"},
        RangeCase{PidField::DerivativeThreshold, "-1",
                  "Derivative threshold value is out of range"}));

TEST(ValidatePidFieldsTest, AFailedParseKeepsTheStoredValueForTheRangeTest) {
    PidStore store;
    store[PidField::SampleTime] = 30;
    Texts texts = kPassing;
    texts[static_cast<int>(PidField::SampleTime)] = "abc";
    EXPECT_THAT(ValidatePidFields(texts, false, store),
                ElementsAre("PID sample time is not valid"));
    EXPECT_EQ(store[PidField::SampleTime], 30);

    // A stored 2 fails its range test too, so one field gives both lines.
    store[PidField::IntegralSampleTime] = 2;
    texts = kPassing;
    texts[static_cast<int>(PidField::IntegralSampleTime)] = "zz";
    EXPECT_THAT(
        ValidatePidFields(texts, false, store),
        ElementsAre("Integral sample time is not valid", "Integral sample time is too small"));
    EXPECT_EQ(store[PidField::IntegralSampleTime], 2);
}

TEST(ValidatePidFieldsTest, IntegralGainIsJudgedBeforeIntegralSampleTime) {
    Texts texts = kPassing;
    texts[static_cast<int>(PidField::IntegralSampleTime)] = "4";
    texts[static_cast<int>(PidField::IntegralGain)] = "11";
    PidStore store;
    EXPECT_THAT(
        ValidatePidFields(texts, false, store),
        ElementsAre("Integral gain value is out of range", "Integral sample time is too small"));
}

TEST(ValidatePidFieldsTest, OutputFlagIsWrittenAtEveryCallWhateverTheOutcome) {
    PidStore store;
    ValidatePidFields(Texts{}, true, store);  // fails, flag still written
    EXPECT_EQ(store.outputPidValues, 1);
    ValidatePidFields(kPassing, false, store);
    EXPECT_EQ(store.outputPidValues, 0);
    ValidatePidFields(kPassing, true, store);
    EXPECT_EQ(store.outputPidValues, 1);
}

TEST(PidStoreTest, StartsAtZero) {
    const PidStore store;
    EXPECT_EQ(store.values, (std::array<std::int32_t, kPidFieldCount>{}));
    EXPECT_EQ(store.outputPidValues, 0);
}

}  // namespace
}  // namespace korvalith
