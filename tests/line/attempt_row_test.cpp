// An attempt record as the database stores it: every field reads back from
// its typed column as the record held it, and a record without an id gets
// one of its line's own.

#include "line/database/attempt_row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "line/database/attempt_insert.h"
#include "line/database/record_schema.h"
#include "line/record/attempt_fields.h"
#include "line/record/attempt_id.h"
#include "line/record/limits.h"
#include "line/record/utc_time.h"
#include "tests/line/server_fixture.h"

namespace {

using korvalith::StopFlag;
using korvalith::line::AttemptColumns;
using korvalith::line::AttemptFields;
using korvalith::line::AttemptRecord;
using korvalith::line::AttemptRowOf;
using korvalith::line::CreateRecordSchema;
using korvalith::line::DatabaseConnection;
using korvalith::line::DatabaseOutcome;
using korvalith::line::FieldId;
using korvalith::line::InsertAttempts;
using korvalith::line::IsCanonicalUuid;
using korvalith::line::LineAttemptId;
using korvalith::line::ParseUtcTime;
using korvalith::test::ServerTest;

AttemptRecord Full() {
    AttemptRecord r;
    r.time = *ParseUtcTime("2026-12-18T09:57:33.123Z");
    r.host = "bench-3";
    r.port = "/dev/ttyUSB0";
    r.byId = "usb-FTDI_FT232R_A10K-if00-port0";
    r.bootLoaderVersion = "2.1";
    r.applicationVersion = "1.07";
    r.file = "/srv/firmware/app 1.07.hex";
    r.sha256 = std::string(64, 'a');
    r.wordsSent = 12288;
    r.packetsSent = 192;
    r.result = "done";
    r.exitCode = 0;
    r.seconds = 41.237;
    r.id = "0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d";
    r.station = "line-2 station 3";
    r.operatorName = "Dana Kessler";
    r.lot = "L-2026-118";
    return r;
}

struct RoundTripCase {
    const char* name;
    AttemptRecord record;
};

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    cases.push_back({"every field", Full()});

    AttemptRecord old = Full();  // a log from before ids, names and by-id names
    old.id = "00000000-0000-8000-8000-000000000001";
    old.byId.reset();
    old.station.reset();
    old.operatorName.reset();
    old.lot.reset();
    cases.push_back({"an old record's fields", old});

    AttemptRecord noUnit = Full();  // no unit answered
    noUnit.id = "00000000-0000-4000-8000-000000000002";
    noUnit.bootLoaderVersion.reset();
    noUnit.applicationVersion.reset();
    noUnit.byId = "";
    noUnit.sha256 = "";
    noUnit.wordsSent = 0;
    noUnit.packetsSent = 0;
    noUnit.result = "unit";
    noUnit.exitCode = 4;
    noUnit.seconds = 0;
    cases.push_back({"no unit, empty texts, zeros", noUnit});

    AttemptRecord extremes = Full();
    extremes.id = "00000000-0000-4000-8000-000000000003";
    extremes.time = *ParseUtcTime("1969-12-31T23:59:59.999Z");
    extremes.wordsSent = korvalith::line::kMaxSentCount;
    extremes.packetsSent = korvalith::line::kMaxSentCount;
    extremes.exitCode = -2147483648LL;
    extremes.seconds = korvalith::line::kMaxAttemptSeconds;
    cases.push_back({"the bounds", extremes});

    AttemptRecord fractions = Full();
    fractions.id = "00000000-0000-4000-8000-000000000004";
    fractions.time = *ParseUtcTime("9999-12-31T23:59:59.999Z");
    fractions.seconds = 0.1 + 0.2;  // no short decimal says it exactly
    fractions.exitCode = 2147483647;
    cases.push_back({"seconds that need every digit, the last time", fractions});

    AttemptRecord text = Full();
    text.id = "00000000-0000-4000-8000-000000000005";
    text.file = "C:\\Firmware\\\xc3\xa9t\xc3\xa9 '1'; DROP TABLE attempts; --.hex";
    text.station = "Station \xe2\x84\x96 7";
    text.lot = "$1";
    cases.push_back({"quotes, backslashes and UTF-8", text});
    return cases;
}

// The column's value as text the record can take back: a time in the
// record's own form, whatever the session's zone.
std::string SelectedAs(const korvalith::line::FieldColumn& column) {
    const std::string quoted = "\"" + column.name + "\"";
    if (column.sqlType == "timestamptz") {
        return "to_char(" + quoted + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
    }
    return quoted + "::text";
}

// What the database holds, made into a record again field by field.
AttemptRecord RecordOfStored(const std::vector<std::optional<std::string>>& values) {
    AttemptRecord r;
    const auto fields = AttemptFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::optional<std::string>& value = values.at(i);
        const std::string text = value.value_or("");
        switch (fields[i].id) {
        case FieldId::kTime:
            r.time = ParseUtcTime(text).value_or(-1);
            break;
        case FieldId::kHost:
            r.host = text;
            break;
        case FieldId::kPort:
            r.port = text;
            break;
        case FieldId::kById:
            r.byId = value;
            break;
        case FieldId::kBootLoaderVersion:
            r.bootLoaderVersion = value;
            break;
        case FieldId::kApplicationVersion:
            r.applicationVersion = value;
            break;
        case FieldId::kFile:
            r.file = text;
            break;
        case FieldId::kSha256:
            r.sha256 = text;
            break;
        case FieldId::kWordsSent:
            r.wordsSent = std::strtoull(text.c_str(), nullptr, 10);
            break;
        case FieldId::kPacketsSent:
            r.packetsSent = std::strtoull(text.c_str(), nullptr, 10);
            break;
        case FieldId::kResult:
            r.result = text;
            break;
        case FieldId::kExitCode:
            r.exitCode = std::strtoll(text.c_str(), nullptr, 10);
            break;
        case FieldId::kSeconds:
            r.seconds = std::strtod(text.c_str(), nullptr);
            break;
        case FieldId::kId:
            r.id = value;
            break;
        case FieldId::kStation:
            r.station = value;
            break;
        case FieldId::kOperator:
            r.operatorName = value;
            break;
        case FieldId::kLot:
            r.lot = value;
            break;
        }
    }
    return r;
}

class AttemptRowTest : public ServerTest {};

TEST_F(AttemptRowTest, EveryRecordReadsBackFromTheDatabaseAsItWas) {
    const std::string database = FreshDatabase();
    StopFlag stop;
    DatabaseConnection db(stop);
    ASSERT_EQ(db.Connect(Server().Address(database)).outcome, DatabaseOutcome::kDone);
    // A zone far from UTC: the stored time must not depend on the session's.
    ASSERT_TRUE(db.Query("SET TIME ZONE 'Pacific/Kiritimati'").result.Done());
    const auto columns = AttemptColumns();
    ASSERT_TRUE(CreateRecordSchema(db, columns).result.Done());

    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        select += (i ? ", " : "") + SelectedAs(columns[i]);
    }
    select += " FROM attempts WHERE id = $1::uuid";

    for (const RoundTripCase& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        const auto row = AttemptRowOf(c.record);
        ASSERT_EQ(row.size(), columns.size());
        const auto inserted = InsertAttempts(db, columns, {row});
        ASSERT_EQ(inserted.result.outcome, DatabaseOutcome::kDone) << inserted.result.reason;
        EXPECT_EQ(inserted.added, 1u);
        const auto stored = db.Query(select, {c.record.id});
        ASSERT_EQ(stored.result.outcome, DatabaseOutcome::kDone) << stored.result.reason;
        ASSERT_EQ(stored.rows.size(), 1u);
        EXPECT_EQ(RecordOfStored(stored.rows[0]), c.record);
    }
}

TEST(AttemptRow, AbsentFieldsAreNullAndPresentOnesText) {
    AttemptRecord old = Full();
    old.id.reset();
    old.bootLoaderVersion.reset();
    old.lot.reset();
    const auto row = AttemptRowOf(old);
    const auto fields = AttemptFields();
    ASSERT_EQ(row.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldId id = fields[i].id;
        const bool absent =
            id == FieldId::kId || id == FieldId::kBootLoaderVersion || id == FieldId::kLot;
        EXPECT_EQ(row[i].has_value(), !absent) << fields[i].key;
    }
    EXPECT_EQ(row[static_cast<std::size_t>(FieldId::kTime)], "2026-12-18T09:57:33.123Z");
    EXPECT_EQ(row[static_cast<std::size_t>(FieldId::kSeconds)], "41.237");
    EXPECT_EQ(row[static_cast<std::size_t>(FieldId::kWordsSent)], "12288");
}

TEST(LineAttemptId, IsTheLinesDigestAsAUuidOfVersion8) {
    const struct {
        const char* line;
        const char* id;
    } cases[] = {
        // SHA-256("") and SHA-256("abc"), their first 16 bytes with the
        // version and variant bits set.
        {"", "e3b0c442-98fc-8c14-9afb-f4c8996fb924"},
        {"abc", "ba7816bf-8f01-8fea-8141-40de5dae2223"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineAttemptId(c.line), c.id) << '"' << c.line << '"';
    }
}

TEST(LineAttemptId, TheSameLineGivesTheSameIdAndAnyChangeAnother) {
    const std::string line =
        R"({"time":"2026-12-18T09:57:33.123Z","host":"bench-3","result":"done"})";
    const std::string id = LineAttemptId(line);
    EXPECT_TRUE(IsCanonicalUuid(id)) << id;
    EXPECT_EQ(id[14], '8');
    EXPECT_THAT(std::string("89ab"), ::testing::HasSubstr(std::string(1, id[19])));
    EXPECT_EQ(LineAttemptId(line), id);
    for (const std::string& other : {line + " ", line.substr(1), std::string(" ") + line,
                                     std::string(line).replace(45, 1, "4")}) {
        EXPECT_NE(LineAttemptId(other), id) << other;
    }
}

}  // namespace
