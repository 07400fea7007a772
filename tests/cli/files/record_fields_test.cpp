/*
 * Checks the conversion of a configuration record of 29 bytes to JSON and back, and its printing
 * as text. MakeRecord builds the bytes, RecordToJson turns them into named fields, and
 * RecordFromJson gives back either a record or a list of error texts in a variant. The refusal
 * tests start from a good record's JSON and spoil it, so that an error can be traced to the change
 * made. PrintRecord is checked apart, against one whole expected text.
 */
#include "tools/cli/files/record_fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace korvalith::cli {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::SizeIs;

// Bytes not set here stay zero, so a short text is followed by 0x00. The text must have at most 20
// characters, because its field runs to the end of the record and the copy doesn't check the
// length.
ConfigRecord MakeRecord(std::uint8_t flags, std::array<std::uint8_t, 7> pid, std::uint8_t output,
                        const std::string& text) {
    ConfigRecord record{};
    record[kFlagsOffset] = flags;
    std::copy(pid.begin(), pid.end(), record.begin() + kPidOffset);
    record[kPidOutputOffset] = output;
    std::copy(text.begin(), text.end(), record.begin() + kStartUpTextOffset);
    return record;
}

ConfigRecord ThroughJsonText(const ConfigRecord& record) {
    // Going through real text matters: dump() throws on a string that isn't valid UTF-8, so
    // Latin-1 bytes left unconverted would be noticed here.
    const std::string text = RecordToJson(record).dump();
    auto back = RecordFromJson(nlohmann::json::parse(text));
    if (auto* errors = std::get_if<std::vector<std::string>>(&back)) {
        ADD_FAILURE() << "refused: " << testing::PrintToString(*errors);
        // The failure is already recorded; the zeroed record only lets the caller's comparison go
        // on.
        return {};
    }
    return std::get<ConfigRecord>(back);
}

TEST(RecordJson, NamesEveryFieldWithThePanelsItems) {
    const auto json = RecordToJson(MakeRecord(0x2B, {30, 4, 3, 60, 50, 0, 10}, 0x01, "KORVALITH"));
    // Comparing the whole text pins the order of the keys as well. The start-up text comes first,
    // though it is the last field in the record's bytes.
    EXPECT_EQ(json.dump(),
              R"({"startUpText":"KORVALITH","tempUnits":"Deg C","backlight":"On","alarms":"Audio",)"
              R"("ledBrightness":"High","pidSampleTime":30,"proportionalGain":4,"integralGain":3,)"
              R"("integralSampleTime":60,"integralThreshold":50,"derivativeGain":0,)"
              R"("derivativeThreshold":10,"outputPidValues":true})");
}

class RoundTrip : public testing::TestWithParam<ConfigRecord> {};

TEST_P(RoundTrip, GivesTheSame29Bytes) { EXPECT_EQ(ThroughJsonText(GetParam()), GetParam()); }

// Only records in the form the PC writes come back unchanged: bits 6 and 7 clear, at most one of
// the brightness bits 4 and 5 set, an alarm bit set, and an output byte of 0 or 1. The degree text
// is split after \xB0 because C is a hex digit and would otherwise be taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    Records, RoundTrip,
    testing::Values(MakeRecord(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0x01, "KORVALITH"),
                    // Every choice on its other items, PID bytes at the edges of their byte.
                    MakeRecord(0x16, {255, 10, 0, 5, 255, 10, 0}, 0x00, ""),
                    MakeRecord(0x04, {5, 0, 10, 255, 0, 0, 255}, 0x00, "abc"),
                    // Twenty characters fill the field with no 0x00 after them.
                    MakeRecord(0x0F, {30, 4, 4, 60, 50, 0, 10}, 0x01, "ABCDEFGHIJKLMNOPQRST"),
                    // Latin-1 beyond ASCII travels as UTF-8 in the file and comes back as one byte.
                    MakeRecord(0x0C, {30, 4, 4, 60, 50, 0, 10}, 0x00,
                               "Temp \xB0"
                               "C \xE9t\xE9")),
    [](const testing::TestParamInfo<ConfigRecord>& param) {
        // A record has no name of its own, and test names must be unique, so the index serves.
        return "Record" + std::to_string(param.index);
    });

TEST(RecordJson, ComesBackAsThePcWritesIt) {
    // Bits 6 and 7 and a second brightness bit are not the PC's to keep;
    // any nonzero PID-output byte goes back as 0x01; no alarm bit shows Visual.
    const ConfigRecord odd = MakeRecord(0xF0, {30, 4, 4, 60, 50, 0, 10}, 0x05, "X");
    const ConfigRecord back = ThroughJsonText(odd);
    // 0xF0 loses bits 7 and 6, leaving 0x30; of the two brightness bits the higher stays, giving
    // 0x20; the missing alarm choice becomes Visual, bit 2, which makes 0x24.
    EXPECT_EQ(back[kFlagsOffset], 0x24);
    EXPECT_EQ(back[kPidOutputOffset], 0x01);
}

// The limit counts characters, not bytes of the file: twenty é take 40 bytes in UTF-8 but 20 in
// the record, which they fill to its end.
TEST(RecordJson, TwentyLatin1CharactersFitThoughTheirUtf8IsLonger) {
    nlohmann::json json = RecordToJson(MakeRecord(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0, ""));
    std::string text;
    for (int i = 0; i < 20; ++i) text += "\xC3\xA9";  // é
    json["startUpText"] = text;
    auto packed = RecordFromJson(json);
    ASSERT_TRUE(std::holds_alternative<ConfigRecord>(packed));
    const ConfigRecord& record = std::get<ConfigRecord>(packed);
    EXPECT_TRUE(std::all_of(record.begin() + kStartUpTextOffset, record.end(),
                            [](std::uint8_t b) { return b == 0xE9; }));
}

struct Refusal {
    std::string key;
    nlohmann::json value;  // null: the key is removed
    std::string reason;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.key << " = " << r.value.dump(); }

class RefusedField : public testing::TestWithParam<Refusal> {};

// Spoils one field of a good document and expects exactly one error, so a bad field must not cause
// complaints about its neighbours or about the extra "unit" entry.
TEST_P(RefusedField, IsNamedWithItsReason) {
    nlohmann::json json = RecordToJson(MakeRecord(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0, "HELLO"));
    json["unit"] = {{"device", "/dev/ttyUSB0"}};  // where it came from: not a field
    const Refusal& r = GetParam();
    if (r.value.is_null())
        json.erase(r.key);
    else
        json[r.key] = r.value;

    auto packed = RecordFromJson(json);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(packed));
    const auto& errors = std::get<std::vector<std::string>>(packed);
    ASSERT_THAT(errors, SizeIs(1));
    // The message has to begin with the key, a colon and a space; the reason may stand anywhere
    // after that.
    EXPECT_EQ(errors[0].substr(0, r.key.size() + 2), r.key + ": ");
    EXPECT_THAT(errors[0], HasSubstr(r.reason));
}

// A number can fail in two ways: 256 doesn't fit a byte at all, while 4 fits but lies below the
// accepted 5. 18446744073709551615 is the largest unsigned 64-bit value and must not wrap into
// range. The NUL text gives its length, as the constructor would otherwise stop after "A". The key
// backLight is added beside the intact backlight, so only the unknown one is reported.
INSTANTIATE_TEST_SUITE_P(
    Fields, RefusedField,
    testing::Values(
        Refusal{"pidSampleTime", 4, "PID sample time is too small (4; accepted 5 to 255)"},
        Refusal{"pidSampleTime", 256, "256 does not fit the record's one byte"},
        Refusal{"proportionalGain", 11,
                "Proportional gain value is out of range (11; accepted 0 to 10)"},
        Refusal{"integralGain", "4",
                "Integral gain value is not valid (expected a whole number, got \"4\")"},
        Refusal{"integralSampleTime", 30.5, "Integral sample time is not valid"},
        Refusal{"integralThreshold", -1, "Integral threshold value is out of range"},
        Refusal{"derivativeGain", -1, "Derivative gain value is out of range"},
        Refusal{"derivativeThreshold", 999,
                "999 does not fit the record's one byte (accepted 0 to 255)"},
        Refusal{"derivativeThreshold", 18446744073709551615ull,
                "does not fit the record's one byte"},
        Refusal{"startUpText", "ABCDEFGHIJKLMNOPQRSTU", "21 characters, at most 20"},
        Refusal{"startUpText", "5 \xE2\x82\xAC", "the character U+20AC can't be shown by the unit"},
        Refusal{"startUpText", std::string("A\0B", 3), "NUL character"},
        Refusal{"startUpText", 5, "expected a text"},
        Refusal{"tempUnits", "Celsius", R"(expected one of "Deg C", "Deg F", got "Celsius")"},
        Refusal{"ledBrightness", "high", R"(expected one of "High", "Medium", "Low")"},
        Refusal{"alarms", nullptr, "missing"},
        Refusal{"outputPidValues", 1, "expected true or false, got 1"},
        Refusal{"backLight", "On", "unknown field"}),
    [](const testing::TestParamInfo<Refusal>& param) {
        // The index keeps names unique where a key has several cases, as pidSampleTime does.
        return param.param.key + std::to_string(param.index);
    });

TEST(RecordJson, RefusesEveryBadFieldAtOnce) {
    nlohmann::json json = RecordToJson(MakeRecord(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0, ""));
    json["pidSampleTime"] = 1;
    json["derivativeGain"] = 12;
    auto packed = RecordFromJson(json);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(packed));
    // Errors follow the order of the record's fields. nlohmann::json sorts its keys, so walking
    // the document would have put derivativeGain first.
    EXPECT_THAT(std::get<std::vector<std::string>>(packed),
                ElementsAre(HasSubstr("pidSampleTime: "), HasSubstr("derivativeGain: ")));
}

TEST(RecordJson, RefusesADocumentThatIsNoObject) {
    auto packed = RecordFromJson(nlohmann::json::array({1, 2}));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(packed));
    EXPECT_THAT(std::get<std::vector<std::string>>(packed),
                ElementsAre(HasSubstr("expected a JSON object")));
}

TEST(RecordText, ShowsEachFieldUnderTheWindowsCaption) {
    std::ostringstream out;
    // In the text, 0xE9 is printed as the UTF-8 for é, while the control byte 0x01 is written out
    // as the four characters \x01, so it can't disturb a terminal. In the flags 0x12, bit 1 gives
    // Audio and bit 4 gives Medium.
    PrintRecord(MakeRecord(0x12, {30, 4, 3, 60, 50, 0, 10}, 0x00, "Caf\xE9\x01"), out);
    EXPECT_EQ(out.str(),
              "Start-Up Display:                \"Caf\xC3\xA9\\x01\"\n"
              "Temp Units:                      Deg F\n"
              "Backlight:                       Off\n"
              "Alarms:                          Audio\n"
              "LED Brightness:                  Medium\n"
              "PID Sample Time:                 30\n"
              "Proportional Term Gain:          4\n"
              "Integral Term Gain:              3\n"
              "Integral Term Sample Time:       60\n"
              "Integral Term Threshold:         50\n"
              "Derivative Term Gain:            0\n"
              "Derivative Term Threshold:       10\n"
              "Output PID values while running: no\n");
}

}  // namespace
}  // namespace korvalith::cli
