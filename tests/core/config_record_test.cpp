#include "config/config_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "unit/service_state.h"

namespace korvalith {

void PrintTo(const PanelSelection& p, std::ostream* os) {
    *os << "{temp " << p.tempUnits << ", backlight " << p.backlight << ", alarms " << p.alarms
        << ", led " << p.ledBrightness << "}";
}

namespace {

// Item indexes of the panel's groups.
constexpr int kDegC = 0, kDegF = 1;
constexpr int kOn = 0, kOff = 1;
constexpr int kBoth = 0, kAudio = 1, kVisual = 2;
constexpr int kHigh = 0, kMedium = 1, kLow = 2;

ConfigRecord RecordOf(std::uint8_t flagsByte, std::array<std::uint8_t, kPidFieldCount> pid,
                      std::uint8_t output, const std::string& text) {
    ConfigRecord r{};
    r[kFlagsOffset] = flagsByte;
    std::copy(pid.begin(), pid.end(), r.begin() + kPidOffset);
    r[kPidOutputOffset] = output;
    std::copy(text.begin(), text.end(), r.begin() + kStartUpTextOffset);
    return r;
}

struct FlagsCase {
    std::uint8_t shown;
    PanelSelection panel;
    std::uint8_t sentBack;  // the flags a download of that panel gives
};

void PrintTo(const FlagsCase& c, std::ostream* os) { *os << "flags " << int(c.shown); }

class FlagsTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(FlagsTest, ShowsTheItemsAndPacksThemBack) {
    const FlagsCase& c = GetParam();
    EXPECT_EQ(PanelFromFlags(c.shown), c.panel);
    EXPECT_EQ(FlagsFromPanel(c.panel), c.sentBack);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, FlagsTest,
    ::testing::Values(
        FlagsCase{0x2B, {kDegC, kOn, kAudio, kHigh}, 0x2B},
        FlagsCase{0x06, {kDegF, kOff, kBoth, kLow}, 0x06},
        FlagsCase{0x02, {kDegF, kOff, kAudio, kLow}, 0x02},
        FlagsCase{0x04, {kDegF, kOff, kVisual, kLow}, 0x04},
        FlagsCase{0x00, {kDegF, kOff, kVisual, kLow}, 0x04},   // no alarm bit shows "Visual"
        FlagsCase{0x30, {kDegF, kOff, kVisual, kHigh}, 0x24},  // high wins over medium
        FlagsCase{0x10, {kDegF, kOff, kVisual, kMedium}, 0x14},
        FlagsCase{0x09, {kDegC, kOn, kVisual, kLow}, 0x0D},
        FlagsCase{0xC6, {kDegF, kOff, kBoth, kLow}, 0x06},  // bits 6 and 7 ignored, sent as 0
        FlagsCase{0xFF, {kDegC, kOn, kBoth, kHigh}, 0x2F}));

TEST(FlagsFromPanelTest, NoSelectionAddsOnlyTheVisualAlarm) {
    EXPECT_EQ(FlagsFromPanel(PanelSelection{}), 0x04);
}

// Every panel, with or without a selection in each group, survives a pack and a
// show; a group with nothing picked comes back on the item its bits mean.
TEST(FlagsFromPanelTest, EveryPanelRoundTrips) {
    for (int t = -1; t <= 1; ++t) {
        for (int b = -1; b <= 1; ++b) {
            for (int a = -1; a <= 2; ++a) {
                for (int l = -1; l <= 2; ++l) {
                    const PanelSelection panel{t, b, a, l};
                    const PanelSelection expected{t < 0 ? kDegF : t, b < 0 ? kOff : b,
                                                  a < 0 ? kVisual : a, l < 0 ? kLow : l};
                    EXPECT_EQ(PanelFromFlags(FlagsFromPanel(panel)), expected);
                }
            }
        }
    }
}

TEST(DecodeRecordTest, TakesThePidBytesFlagAndText) {
    const ConfigRecord r =
        RecordOf(0x2B, {0xC8, 2, 3, 4, 5, 6, 0xFF}, 0x05, std::string("Hot\xE9 box"));
    const DecodedRecord d = DecodeRecord(r);
    EXPECT_EQ(d.pid, (std::array<std::uint8_t, kPidFieldCount>{200, 2, 3, 4, 5, 6, 255}));
    EXPECT_TRUE(d.pidOutput);
    EXPECT_EQ(d.startUpText, "Hot\xE9 box");
    EXPECT_EQ(d.panel, (PanelSelection{kDegC, kOn, kAudio, kHigh}));
    EXPECT_FALSE(DecodeRecord(ConfigRecord{}).pidOutput);
}

TEST(DecodeRecordTest, TextEndsAtTheFirstZeroOrAfterTwentyBytes) {
    struct Case {
        std::string field;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"ABCDE", "ABCDE"},
        {std::string("AB\0CD", 5), "AB"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},  // full field, no terminator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeRecord(RecordOf(0, {}, 0, c.field)).startUpText, c.shown);
    }
}

TEST(StoreFromRecordTest, SetsEverySevenValuesAndTheFlag) {
    PidStore store;
    store.values.fill(-7);
    StoreFromRecord(RecordOf(0, {0xC8, 10, 0, 60, 50, 0, 255}, 0x05, ""), store);
    EXPECT_EQ(store.values, (std::array<std::int32_t, kPidFieldCount>{200, 10, 0, 60, 50, 0, 255}));
    EXPECT_EQ(store.outputPidValues, 1);
    StoreFromRecord(ConfigRecord{}, store);
    EXPECT_EQ(store.outputPidValues, 0);
}

TEST(PackRecordTest, NothingPickedNothingStoredSendsVisualAlarmAndZeros) {
    ConfigRecord r;
    r.fill(0xAA);
    EXPECT_EQ(PackRecord(PanelSelection{}, "", PidStore{}, r), "");
    ConfigRecord expected{};
    expected[0] = 0x04;
    EXPECT_EQ(r, expected);
}

TEST(PackRecordTest, PacksPanelStoreFlagAndText) {
    PidStore store;
    store.values = {200, 10, 0, 255, 50, 1, 10};
    store.outputPidValues = 1;
    ConfigRecord r{};
    EXPECT_EQ(PackRecord({kDegC, kOn, kAudio, kHigh}, "Hello", store, r), "");
    EXPECT_EQ(r, RecordOf(0x2B, {0xC8, 10, 0, 0xFF, 50, 1, 10}, 0x01, "Hello"));
}

TEST(PackRecordTest, TextFillsTwentyBytesAtMostAndOverwritesAnOlderText) {
    ConfigRecord r{};
    ASSERT_EQ(PackRecord({}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", PidStore{}, r), "");
    EXPECT_EQ(std::string(r.begin() + kStartUpTextOffset, r.end()), "ABCDEFGHIJKLMNOPQRST");

    ASSERT_EQ(PackRecord({}, "\xC4\xD6\xDC", PidStore{}, r), "");  // Latin-1 bytes go as they are
    EXPECT_EQ(std::string(r.begin() + kStartUpTextOffset, r.end()),
              std::string("\xC4\xD6\xDC") + std::string(17, '\0'));
}

TEST(PackRecordTest, UploadedRecordGoesBackAsItCame) {
    const ConfigRecord uploaded =
        RecordOf(0xEB, {30, 4, 4, 60, 50, 0, 10}, 0x05, "ABCDEFGHIJKLMNOPQRST");
    PidStore store;
    StoreFromRecord(uploaded, store);
    const DecodedRecord shown = DecodeRecord(uploaded);
    ConfigRecord sent{};
    ASSERT_EQ(PackRecord(shown.panel, shown.startUpText, store, sent), "");
    ConfigRecord expected = uploaded;
    expected[kFlagsOffset] = 0x2B;      // bits 6 and 7 dropped
    expected[kPidOutputOffset] = 0x01;  // any nonzero flag goes back as 1
    EXPECT_EQ(sent, expected);
}

struct RefusalCase {
    PidField field;
    std::int32_t value;
    const char* line;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << RuleFor(c.field).name << ' ' << c.value;
}

class PackRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PackRefusalTest, NamesTheFieldAndLeavesTheRecordAlone) {
    const RefusalCase& c = GetParam();
    PidStore store;
    store.values = {5, 0, 0, 5, 0, 0, 0};
    store[c.field] = c.value;
    ConfigRecord r;
    r.fill(0x5A);
    const ConfigRecord before = r;
    EXPECT_EQ(PackRecord({kDegC, kOn, kBoth, kHigh}, "text", store, r), c.line);
    EXPECT_EQ(r, before);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PackRefusalTest,
    ::testing::Values(
        RefusalCase{PidField::SampleTime, 300,
                    "PID sample time 300 does not fit the configuration record (0 to 255)"},
        RefusalCase{PidField::ProportionalGain, 256,
                    "Proportional gain 256 does not fit the configuration record (0 to 255)"},
        RefusalCase{PidField::IntegralSampleTime, 999,
                    "Integral sample time 999 does not fit the configuration record (0 to 255)"},
        RefusalCase{PidField::IntegralThreshold, -1,
                    "Integral threshold -1 does not fit the configuration record (0 to 255)"},
        RefusalCase{PidField::DerivativeThreshold, -2147483647 - 1,
                    "Derivative threshold -2147483648 does not fit the configuration record (0 to "
                    "255)"}));

TEST(PackRecordTest, FirstFieldInRecordOrderIsNamedWhenSeveralDoNotFit) {
    PidStore store;
    store[PidField::DerivativeGain] = -3;
    store[PidField::IntegralGain] = 500;
    ConfigRecord r{};
    EXPECT_EQ(PackRecord({}, "", store, r),
              "Integral gain 500 does not fit the configuration record (0 to 255)");
}

TEST(RecordBufferTest, AServiceStateStartsAllZero) {
    const auto state = std::make_unique<ServiceState>();
    EXPECT_EQ(state->record, ConfigRecord{});
}

}  // namespace
}  // namespace korvalith
