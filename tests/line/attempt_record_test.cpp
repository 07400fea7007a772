// The attempt record as a --log line: written and read back the same, today's
// fields exactly as the first logs gave them, old lines still read, and a
// hostile line refused with its reason.

#include "line/record/attempt_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <string>
#include <vector>

#include "line/record/attempt_fields.h"
#include "line/record/limits.h"

namespace korvalith::line {
namespace {

AttemptRecord Full() {
    AttemptRecord r;
    r.time = *ParseUtcTime("2026-12-15T09:57:33.123Z");
    r.host = "line7";
    r.port = "/dev/ttyUSB0";
    r.byId = "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0";
    r.bootLoaderVersion = "1.4";
    r.applicationVersion = "3.3";
    r.file = "fw.hex";
    r.sha256 = "5f1c0e2b";
    r.wordsSent = 26625;
    r.packetsSent = 1665;
    r.result = "done";
    r.exitCode = 0;
    r.seconds = 35.25;
    r.id = "0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d";
    r.station = "bench 3";
    r.operatorName = "Ana Ruiz";
    r.lot = "L-2026-50";
    return r;
}

struct RecordCase {
    const char* name;
    AttemptRecord record;
};

std::vector<RecordCase> RecordCases() {
    std::vector<RecordCase> cases;
    cases.push_back({"EveryField", Full()});
    AttemptRecord old = Full();
    old.id.reset();
    old.station.reset();
    old.operatorName.reset();
    old.lot.reset();
    cases.push_back({"AsLogsBeforeTheIdentityGaveIt", old});
    AttemptRecord bare = old;
    bare.byId.reset();
    bare.bootLoaderVersion.reset();
    bare.applicationVersion.reset();
    cases.push_back({"OnlyTheFieldsEveryRecordHas", bare});
    AttemptRecord noUnit = Full();
    noUnit.bootLoaderVersion.reset();
    noUnit.applicationVersion.reset();
    noUnit.result = "port";
    noUnit.exitCode = 3;
    noUnit.wordsSent = noUnit.packetsSent = 0;
    noUnit.lot.reset();
    cases.push_back({"NoUnitAnsweredAndNoLot", noUnit});
    AttemptRecord odd = Full();
    odd.file = "C:\\fw \"new\"\n\x01\xC3\xA9.hex";
    odd.port = "";
    odd.byId = "";
    odd.operatorName =
        "\xC5\x81ukasz \xC5\xBB"
        "ak";
    odd.station = std::string(kMaxNameBytes, 's');
    odd.time = *ParseUtcTime("0001-01-01T00:00:00.000Z");
    odd.seconds = 0.1;
    odd.exitCode = INT_MIN;
    odd.wordsSent = kMaxSentCount;
    cases.push_back({"EscapesBoundsAndTheFirstYear", odd});
    AttemptRecord last = Full();
    last.time = *ParseUtcTime("9999-12-31T23:59:59.999Z");
    last.seconds = kMaxAttemptSeconds;
    last.exitCode = 141;
    last.result = "stopped";
    cases.push_back({"TheLastMillisecondAndADay", last});
    return cases;
}

TEST(AttemptRecord, EveryRecordReadsBackAsItWasWritten) {
    for (const RecordCase& c : RecordCases()) {
        SCOPED_TRACE(c.name);
        const std::string line = AttemptLine(c.record);
        AttemptRecord read;
        std::string reason;
        ASSERT_EQ(ParseAttemptRecord(line, read, reason), LineKind::kRecord) << reason << line;
        EXPECT_EQ(read, c.record) << line;
        EXPECT_EQ(AttemptLine(read), line);
    }
}

TEST(AttemptRecord, AnOptionalFieldIsWrittenOnlyWhenGivenAndAVersionIsNullWhenUnknown) {
    for (const RecordCase& c : RecordCases()) {
        SCOPED_TRACE(c.name);
        const auto json = nlohmann::json::parse(AttemptLine(c.record));
        const auto has = [&](const char* key) { return json.contains(key); };
        EXPECT_EQ(has("id"), c.record.id.has_value());
        EXPECT_EQ(has("station"), c.record.station.has_value());
        EXPECT_EQ(has("operator"), c.record.operatorName.has_value());
        EXPECT_EQ(has("lot"), c.record.lot.has_value());
        EXPECT_EQ(has("byId"), c.record.byId.has_value());
        ASSERT_TRUE(has("bootLoaderVersion"));
        EXPECT_EQ(json["bootLoaderVersion"].is_null(), !c.record.bootLoaderVersion);
        EXPECT_EQ(json["applicationVersion"].is_null(), !c.record.applicationVersion);
        for (const auto& [key, value] : json.items()) {
            EXPECT_NE(FindField(key), nullptr) << key << " is written but is no field";
        }
    }
}

// Scripts and old reports read these lines: the fields of the first logs keep
// their keys, order and form, and the new ones follow them.
TEST(AttemptRecord, TheFieldsOfTheFirstLogsKeepTheirKeysOrderAndForm) {
    EXPECT_EQ(AttemptLine(Full()),
              R"({"time":"2026-12-15T09:57:33.123Z","host":"line7","port":"/dev/ttyUSB0",)"
              R"("byId":"/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0",)"
              R"("bootLoaderVersion":"1.4","applicationVersion":"3.3","file":"fw.hex",)"
              R"("sha256":"5f1c0e2b","wordsSent":26625,"packetsSent":1665,"result":"done",)"
              R"("exitCode":0,"seconds":35.25,"id":"0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d",)"
              R"("station":"bench 3","operator":"Ana Ruiz","lot":"L-2026-50"})");
}

TEST(AttemptRecord, ALineFromBeforeTheIdentityIsRead) {
    // As flash wrote it before the records had an id and a station.
    const std::string old =
        R"({"time":"2026-11-02T14:05:09.870Z","host":"bench-pc","port":"/dev/ttyUSB1",)"
        R"("byId":"","bootLoaderVersion":null,"applicationVersion":null,"file":"fw.hex",)"
        R"("sha256":"","wordsSent":0,"packetsSent":0,"result":"port","exitCode":3,)"
        R"("seconds":0.004})";
    AttemptRecord r;
    std::string reason;
    ASSERT_EQ(ParseAttemptRecord(old, r, reason), LineKind::kRecord) << reason;
    EXPECT_EQ(RecordTimeText(r.time), "2026-11-02T14:05:09.870Z");
    EXPECT_EQ(r.host, "bench-pc");
    EXPECT_EQ(r.byId, "");
    EXPECT_FALSE(r.bootLoaderVersion);
    EXPECT_EQ(r.result, "port");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_DOUBLE_EQ(r.seconds, 0.004);
    EXPECT_FALSE(r.id);
    EXPECT_FALSE(r.station);
    EXPECT_FALSE(r.operatorName);
    EXPECT_FALSE(r.lot);
}

std::string With(const std::string& key, const nlohmann::ordered_json& value) {
    nlohmann::ordered_json json = AttemptJson(Full());
    json[key] = value;
    return json.dump();
}

struct Refusal {
    const char* name;
    std::string line;
    std::string reason;
};

TEST(AttemptRecord, AFieldOfTheWrongFormIsRefusedWithItsReason) {
    const std::vector<Refusal> cases = {
        {"UppercaseId", With("id", "0B6F4C1E-8D2A-4F3B-9C5D-1E2F3A4B5C6D"), "\"id\" is not a UUID"},
        {"IdWithoutHyphens", With("id", "0b6f4c1e8d2a4f3b9c5d1e2f3a4b5c6d"),
         "\"id\" is not a UUID"},
        {"IdInBraces", With("id", "{0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d}"),
         "\"id\" is not a UUID"},
        {"IdCutShort", With("id", "0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6"), "\"id\" is not a UUID"},
        {"IdNotHex", With("id", "0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6g"), "\"id\" is not a UUID"},
        {"EmptyId", With("id", ""), "\"id\" is not a UUID"},
        {"IdAsNumber", With("id", 42), "\"id\" is not a text"},
        {"NullId", With("id", nullptr), "\"id\" is not a text"},
        {"EmptyStation", With("station", ""), "\"station\" is empty"},
        {"StationWithAnEscape", With("station", "bench\x1b[2J"),
         "\"station\" holds a control character"},
        {"StationWithAC1Control", With("station", "bench\xC2\x85"),
         "\"station\" holds a control character"},
        {"StationTooLong", With("station", std::string(kMaxNameBytes + 1, 's')),
         "\"station\" is longer than " + std::to_string(kMaxNameBytes) + " bytes"},
        {"StationAsObject", With("station", {{"name", "a"}}), "\"station\" holds an object"},
        {"NullStation", With("station", nullptr), "\"station\" is not a text"},
        {"OperatorWithALineEnd", With("operator", "Ana\nRuiz"),
         "\"operator\" holds a control character"},
        {"LotAsArray", With("lot", {1}), "\"lot\" holds an array"},
        {"VersionAsNumber", With("bootLoaderVersion", 1.4), "\"bootLoaderVersion\" is not a text"},
        {"NullById", With("byId", nullptr), "\"byId\" is not a text"},
        {"NullHost", With("host", nullptr), "\"host\" is not a text"},
        {"NegativeWords", With("wordsSent", -1), "\"wordsSent\" is out of range"},
        {"PacketsPastTheBound", With("packetsSent", kMaxSentCount + 1),
         "\"packetsSent\" is out of range"},
        {"TrueForSeconds", With("seconds", true), "\"seconds\" is not a number"},
        {"TimeAsNumber", With("time", 1765792653), "\"time\" is not a text"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        AttemptRecord r;
        std::string reason;
        EXPECT_EQ(ParseAttemptRecord(c.line, r, reason), LineKind::kNotRecord) << c.line;
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(AttemptRecord, ALineBeyondTheBoundIsNotRead) {
    const std::string line = With("file", std::string(kMaxRecordLineBytes, 'f'));
    AttemptRecord r;
    std::string reason;
    EXPECT_EQ(ParseAttemptRecord(line, r, reason), LineKind::kTooLong);
    EXPECT_EQ(reason, "longer than " + std::to_string(kMaxRecordLineBytes) + " bytes");
    // Nothing of it was taken.
    EXPECT_EQ(r, AttemptRecord{});
}

// The table decides which fields a line may lack and which may be null; the
// database's NOT NULL columns are those a record can't be without.
TEST(AttemptFields, WhatTheReaderRequiresIsWhatTheColumnsHold) {
    const std::vector<FieldColumn> columns = AttemptColumns();
    ASSERT_EQ(columns.size(), AttemptFields().size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const AttemptField& field = AttemptFields()[i];
        SCOPED_TRACE(field.key);
        nlohmann::ordered_json without = AttemptJson(Full());
        without.erase(field.key);
        AttemptRecord r;
        std::string reason;
        const bool readsWithout =
            ParseAttemptRecord(without.dump(), r, reason) == LineKind::kRecord;
        EXPECT_EQ(readsWithout, field.presence == Presence::kMayLack) << reason;
        if (!readsWithout) {
            EXPECT_EQ(reason, "no \"" + std::string(field.key) + "\"");
        }
        const bool readsNull =
            ParseAttemptRecord(With(field.key, nullptr), r, reason) == LineKind::kRecord;
        EXPECT_EQ(readsNull, field.nullable) << reason;
        EXPECT_EQ(columns[i].notNull, !readsWithout && !readsNull);
        EXPECT_EQ(columns[i].name, field.column);
        EXPECT_EQ(columns[i].sqlType, field.sqlType);
        EXPECT_THAT(columns[i].name, testing::MatchesRegex("[a-z][a-z0-9_]*"));
    }
}

TEST(AttemptFields, KeysAndColumnsAreEachOnesOwn) {
    for (std::size_t i = 0; i < AttemptFields().size(); ++i) {
        const AttemptField& a = AttemptFields()[i];
        EXPECT_EQ(FindField(a.key), &a);
        EXPECT_EQ(&FieldOf(a.id), &a);
        for (std::size_t k = i + 1; k < AttemptFields().size(); ++k) {
            EXPECT_STRNE(a.column, AttemptFields()[k].column);
        }
    }
    EXPECT_EQ(FindField("duration"), nullptr);
}

}  // namespace
}  // namespace korvalith::line
