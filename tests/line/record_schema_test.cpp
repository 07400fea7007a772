// The record's tables in a real database: created once, versioned, filled by
// batches that may come twice, and open to the station's role for adding and
// reading only.

#include "line/database/record_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "line/database/attempt_insert.h"
#include "line/database/limits.h"
#include "tests/line/server_fixture.h"

namespace {

using korvalith::StopFlag;
using korvalith::line::AttemptColumn;
using korvalith::line::AttemptRow;
using korvalith::line::CheckRecordSchema;
using korvalith::line::CreateRecordSchema;
using korvalith::line::DatabaseConnection;
using korvalith::line::DatabaseOutcome;
using korvalith::line::InsertAttempts;
using korvalith::line::kMaxAttemptsPerStatement;
using korvalith::line::StationRoleStatements;
using korvalith::test::ServerTest;
using ::testing::HasSubstr;

const std::vector<AttemptColumn> kColumns = {
    {"id", "uuid", true},     {"time", "timestamptz", true}, {"station", "text", true},
    {"port", "text", false},  {"file", "text", false},       {"sha256", "text", false},
    {"result", "text", true}, {"exitCode", "integer", true}, {"seconds", "double precision", false},
};

std::string Id(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

AttemptRow Attempt(int n, std::optional<std::string> port = "/dev/ttyUSB0") {
    return {Id(n),  "2026-12-18T10:00:00Z",       "station-1",           std::move(port), "app.hex",
            "ab12", n % 2 == 0 ? "ok" : "failed", std::to_string(n % 5), "1.25"};
}

class RecordSchemaTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        database_ = FreshDatabase();
        Connect(db_, "postgres");
    }
    void Connect(DatabaseConnection& db, const std::string& user) {
        const auto connected = db.Connect(Server().Address(database_, user));
        ASSERT_EQ(connected.outcome, DatabaseOutcome::kDone) << connected.reason;
    }
    // The tables as the server describes them, and the version rows.
    std::string Described() {
        return Sql("SELECT table_name, column_name, data_type, is_nullable FROM "
                   "information_schema.columns WHERE table_schema = 'public' ORDER BY 1, 2") +
               Sql("SELECT version FROM record_schema");
    }
    std::string Sql(const std::string& sql) { return Server().Run(sql, database_); }
    std::string Stored(const std::string& columns) {
        return Sql("SELECT " + columns + " FROM attempts ORDER BY id");
    }

    std::string database_;
    StopFlag stop_;
    DatabaseConnection db_{stop_};
};

TEST_F(RecordSchemaTest, CreatesTypedTablesOnceAndASecondRunChangesNothing) {
    const auto first = CreateRecordSchema(db_, kColumns);
    ASSERT_EQ(first.result.outcome, DatabaseOutcome::kDone) << first.result.reason;
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.version, 1);
    const std::string tables = Described();
    EXPECT_EQ(tables,
              "attempts|exitCode|integer|NO\n"
              "attempts|file|text|YES\n"
              "attempts|id|uuid|NO\n"
              "attempts|port|text|YES\n"
              "attempts|result|text|NO\n"
              "attempts|seconds|double precision|YES\n"
              "attempts|sha256|text|YES\n"
              "attempts|station|text|NO\n"
              "attempts|time|timestamp with time zone|NO\n"
              "record_schema|version|integer|NO\n"
              "1\n");
    EXPECT_EQ(Sql("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = "
                  "i.indrelid AND a.attnum = ANY(i.indkey) WHERE i.indrelid = "
                  "'attempts'::regclass AND i.indisprimary"),
              "id\n");

    const auto second = CreateRecordSchema(db_, kColumns);
    ASSERT_EQ(second.result.outcome, DatabaseOutcome::kDone) << second.result.reason;
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.version, 1);
    EXPECT_EQ(Described(), tables);
    const auto checked = CheckRecordSchema(db_);
    EXPECT_EQ(checked.result.outcome, DatabaseOutcome::kDone) << checked.result.reason;
    EXPECT_EQ(checked.version, 1);
}

// The table a station fills is made from the record's own fields: every
// field a column of its type, the id the key.
TEST_F(RecordSchemaTest, TheRecordsOwnFieldsMakeTheTable) {
    const std::vector<AttemptColumn> columns = korvalith::line::AttemptColumns();
    const auto created = CreateRecordSchema(db_, columns);
    ASSERT_EQ(created.result.outcome, DatabaseOutcome::kDone) << created.result.reason;

    std::string expected;
    for (const auto& field : korvalith::line::AttemptFields()) {
        const std::string type = std::string(field.sqlType) == "timestamptz"
                                     ? "timestamp with time zone"
                                     : field.sqlType;
        const bool notNull =
            std::string(field.column) == "id" ||
            (field.presence == korvalith::line::Presence::kEveryRecord && !field.nullable);
        expected += std::string(field.column) + "|" + type + "|" + (notNull ? "NO" : "YES") + "\n";
    }
    EXPECT_EQ(Sql("SELECT column_name || '|' || data_type || '|' || is_nullable FROM "
                  "information_schema.columns WHERE table_name = 'attempts' ORDER BY "
                  "ordinal_position"),
              expected);
}

TEST_F(RecordSchemaTest, ANewerSchemaIsRefusedNamingBothVersions) {
    ASSERT_TRUE(CreateRecordSchema(db_, kColumns).result.Done());
    Sql("UPDATE record_schema SET version = 7");
    const std::string before = Described();
    const auto created = CreateRecordSchema(db_, kColumns);
    const auto checked = CheckRecordSchema(db_);
    for (const auto& result : {created, checked}) {
        EXPECT_EQ(result.result.outcome, DatabaseOutcome::kRefused);
        EXPECT_EQ(result.version, 7);
        EXPECT_THAT(result.result.reason, HasSubstr("version 7"));
        EXPECT_THAT(result.result.reason, HasSubstr("version 1"));
    }
    EXPECT_EQ(Described(), before);
    // The connection is left fit for use, out of the transaction.
    EXPECT_EQ(db_.Query("SELECT 1").result.outcome, DatabaseOutcome::kDone);
}

TEST_F(RecordSchemaTest, ADatabaseWithoutTheSchemaIsRefusedByTheCheck) {
    Sql("CREATE TABLE record_schema (version integer NOT NULL)");
    const auto checked = CheckRecordSchema(db_);
    EXPECT_EQ(checked.result.outcome, DatabaseOutcome::kRefused);
    EXPECT_EQ(checked.version, 0);
    EXPECT_THAT(checked.result.reason, HasSubstr("no record schema"));
}

TEST_F(RecordSchemaTest, ColumnsThatAreNoPlainSqlAreRefusedBeforeAnyChange) {
    struct Case {
        std::vector<AttemptColumn> columns;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{{"time", "timestamptz", true}}, "no column id"},
        {{{"id", "uuid", true}, {"exit code", "integer", true}}, "no plain SQL name"},
        {{{"id", "uuid", true}, {"x\"; DROP TABLE y; --", "text", false}}, "no plain SQL name"},
        {{{"id", "uuid", true}, {"1st", "text", false}}, "no plain SQL name"},
        {{{"id", "uuid", true}, {"port", "text; DROP TABLE y", false}}, "no SQL type"},
        {{{"id", "uuid", true}, {"port", "", false}}, "no SQL type"},
        {{{"id", "uuid", true}, {"port", "text", false}, {"port", "text", false}}, "twice"},
    };
    for (const auto& c : cases) {
        const auto result = CreateRecordSchema(db_, c.columns);
        EXPECT_EQ(result.result.outcome, DatabaseOutcome::kInvalid) << c.reason;
        EXPECT_THAT(result.result.reason, HasSubstr(c.reason));
    }
    EXPECT_EQ(Sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public'"),
              "");
}

TEST_F(RecordSchemaTest, ABatchSentTwiceIsStoredOnce) {
    ASSERT_TRUE(CreateRecordSchema(db_, kColumns).result.Done());
    const std::vector<AttemptRow> batch = {Attempt(1), Attempt(2, std::nullopt), Attempt(3)};
    struct Send {
        std::vector<AttemptRow> rows;
        std::size_t added;
    };
    const std::vector<Send> sends = {
        {batch, 3}, {batch, 0}, {{Attempt(3), Attempt(4)}, 1}, {{Attempt(5), Attempt(5)}, 1},
        {{}, 0},
    };
    for (std::size_t i = 0; i < sends.size(); ++i) {
        const auto sent = InsertAttempts(db_, kColumns, sends[i].rows);
        ASSERT_EQ(sent.result.outcome, DatabaseOutcome::kDone) << i << ": " << sent.result.reason;
        EXPECT_EQ(sent.added, sends[i].added) << "send " << i;
    }
    EXPECT_EQ(Stored("id, station, port, result, \"exitCode\", seconds, time"),
              Id(1) + "|station-1|/dev/ttyUSB0|failed|1|1.25|2026-12-18 10:00:00+00\n" + Id(2) +
                  "|station-1||ok|2|1.25|2026-12-18 10:00:00+00\n" + Id(3) +
                  "|station-1|/dev/ttyUSB0|failed|3|1.25|2026-12-18 10:00:00+00\n" + Id(4) +
                  "|station-1|/dev/ttyUSB0|ok|4|1.25|2026-12-18 10:00:00+00\n" + Id(5) +
                  "|station-1|/dev/ttyUSB0|failed|0|1.25|2026-12-18 10:00:00+00\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM attempts WHERE port IS NULL"), "1\n");
}

TEST_F(RecordSchemaTest, ABatchLongerThanAStatementGoesInSeveralAndTwiceStillOnce) {
    ASSERT_TRUE(CreateRecordSchema(db_, kColumns).result.Done());
    const int count = static_cast<int>(2 * kMaxAttemptsPerStatement + 7);
    std::vector<AttemptRow> batch;
    for (int n = 1; n <= count; ++n) batch.push_back(Attempt(n));
    const auto first = InsertAttempts(db_, kColumns, batch);
    ASSERT_EQ(first.result.outcome, DatabaseOutcome::kDone) << first.result.reason;
    EXPECT_EQ(first.added, batch.size());
    batch.push_back(Attempt(count + 1));
    const auto again = InsertAttempts(db_, kColumns, batch);
    ASSERT_EQ(again.result.outcome, DatabaseOutcome::kDone) << again.result.reason;
    EXPECT_EQ(again.added, 1u);
    EXPECT_EQ(Sql("SELECT count(DISTINCT id), min(id::text), max(id::text) FROM attempts"),
              std::to_string(count + 1) + "|" + Id(1) + "|" + Id(count + 1) + "\n");
}

TEST_F(RecordSchemaTest, ABatchTheServerRefusesStoresNoneOfItsStatement) {
    ASSERT_TRUE(CreateRecordSchema(db_, kColumns).result.Done());
    struct Case {
        AttemptRow bad;
        std::string sqlState;
    };
    AttemptRow notAUuid = Attempt(9);
    notAUuid[0] = "not-a-uuid";
    AttemptRow noResult = Attempt(9);
    noResult[6] = std::nullopt;
    AttemptRow textCode = Attempt(9);
    textCode[7] = "seven";
    for (const auto& c :
         std::vector<Case>{{notAUuid, "22P02"}, {noResult, "23502"}, {textCode, "22P02"}}) {
        const auto sent = InsertAttempts(db_, kColumns, {Attempt(1), c.bad});
        EXPECT_EQ(sent.result.outcome, DatabaseOutcome::kRefused) << c.sqlState;
        EXPECT_EQ(sent.result.sqlState, c.sqlState);
        EXPECT_EQ(sent.added, 0u);
    }
    EXPECT_EQ(Stored("id"), "");
    const auto wrongWidth = InsertAttempts(db_, kColumns, {{Id(1), "2026-12-18T10:00:00Z"}});
    EXPECT_EQ(wrongWidth.result.outcome, DatabaseOutcome::kInvalid);
}

TEST_F(RecordSchemaTest, TheStationsRoleAddsAndReadsButChangesNothing) {
    ASSERT_TRUE(CreateRecordSchema(db_, kColumns).result.Done());
    const std::string role = "station_" + database_;
    Sql("CREATE ROLE " + role + " LOGIN");
    const auto grants = StationRoleStatements(role);
    ASSERT_FALSE(grants.empty());
    for (const auto& grant : grants) {
        const auto granted = db_.Query(grant);
        ASSERT_EQ(granted.result.outcome, DatabaseOutcome::kDone)
            << grant << ": " << granted.result.reason;
    }
    ASSERT_TRUE(InsertAttempts(db_, kColumns, {Attempt(1)}).result.Done());

    StopFlag stationStop;
    DatabaseConnection station(stationStop);
    Connect(station, role);
    const auto checked = CheckRecordSchema(station);
    EXPECT_EQ(checked.result.outcome, DatabaseOutcome::kDone) << checked.result.reason;
    const auto added = InsertAttempts(station, kColumns, {Attempt(1), Attempt(2)});
    ASSERT_EQ(added.result.outcome, DatabaseOutcome::kDone) << added.result.reason;
    EXPECT_EQ(added.added, 1u);
    const auto read = station.Query("SELECT result FROM attempts WHERE id = $1", {Id(2)});
    ASSERT_EQ(read.result.outcome, DatabaseOutcome::kDone) << read.result.reason;
    EXPECT_EQ(read.rows, (std::vector<std::vector<std::optional<std::string>>>{{"ok"}}));

    const std::vector<std::string> forbidden = {
        "UPDATE attempts SET result = 'ok'",
        "DELETE FROM attempts",
        "TRUNCATE attempts",
        "ALTER TABLE attempts ADD COLUMN extra integer",
        "ALTER TABLE attempts DROP COLUMN port",
        "DROP TABLE attempts",
        "CREATE TABLE more_attempts (id uuid)",
        "INSERT INTO record_schema (version) VALUES (2)",
        "UPDATE record_schema SET version = 2",
        "DELETE FROM record_schema",
    };
    for (const auto& sql : forbidden) {
        const auto refused = station.Query(sql);
        EXPECT_EQ(refused.result.outcome, DatabaseOutcome::kRefused) << sql;
        EXPECT_EQ(refused.result.sqlState, "42501") << sql << ": " << refused.result.reason;
    }
    EXPECT_EQ(Stored("id, result"), Id(1) + "|failed\n" + Id(2) + "|ok\n");
    EXPECT_EQ(CheckRecordSchema(db_).version, 1);
}

TEST(StationRole, IsGivenOnlyForAPlainRoleName) {
    const std::vector<std::string> notPlain = {
        "", "station line", "station\"; DROP TABLE attempts; --", "1station", std::string(64, 's')};
    for (const auto& role : notPlain) {
        EXPECT_TRUE(StationRoleStatements(role).empty()) << role;
    }
    const auto grants = StationRoleStatements("Station_2");
    ASSERT_FALSE(grants.empty());
    for (const auto& grant : grants) {
        EXPECT_THAT(grant, HasSubstr("TO \"Station_2\""));
        EXPECT_THAT(grant, ::testing::Not(HasSubstr("UPDATE")));
        EXPECT_THAT(grant, ::testing::Not(HasSubstr("DELETE")));
    }
}

}  // namespace
