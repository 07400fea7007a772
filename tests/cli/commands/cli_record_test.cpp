// record init and record push as a production script runs them, against a
// PostgreSQL server of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "line/record/attempt_record.h"
#include "line/record/utc_time.h"
#include "tests/line/server_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/local_port.h"
#include "tests/support/temp_dir.h"
#include "tools/cli/exit_codes.h"

namespace {

using korvalith::cli::kExitDone;
using korvalith::cli::kExitPort;
using korvalith::cli::kExitStoppedByInterrupt;
using korvalith::cli::kExitUnit;
using korvalith::cli::kExitUsage;
using korvalith::test::ProcessResult;
using korvalith::test::RunCli;
using korvalith::test::ServerTest;
using korvalith::test::TempDir;
using korvalith::test::WatchedProcess;
using testing::HasSubstr;
using testing::Not;

// A flash attempt's line as flash writes it; without an id, as logs from
// before ids were.
std::string RecordLine(int n, bool withId) {
    korvalith::line::AttemptRecord r;
    r.time = *korvalith::line::ParseUtcTime("2026-12-18T08:00:00Z") + n * 1000;
    r.host = "bench-3";
    r.port = "/dev/ttyUSB" + std::to_string(n % 2);
    r.file = "app.hex";
    r.sha256 = std::string(64, 'c');
    r.wordsSent = 4096;
    r.packetsSent = 64;
    r.result = n % 3 == 0 ? "unit" : "done";
    r.exitCode = n % 3 == 0 ? 4 : 0;
    r.seconds = 12.5 + n;
    if (withId) {
        char id[40];
        std::snprintf(id, sizeof id, "11111111-2222-4333-8444-%012d", n);
        r.id = id;
        r.station = "station-1";
    }
    return korvalith::line::AttemptLine(r) + "\n";
}

nlohmann::json Json(const ProcessResult& run) {
    return nlohmann::json::parse(run.out, nullptr, false);
}

class CliRecordTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        database_ = FreshDatabase();
    }
    std::string Address(const std::string& user = "postgres") const {
        return Server().Address(database_, user);
    }
    std::string Sql(const std::string& sql) const { return Server().Run(sql, database_); }
    // A login role of this test's own, given the station's grants by init.
    std::string StationRole() {
        const std::string role = "station_" + database_;
        Sql("CREATE ROLE " + role + " LOGIN");
        return role;
    }
    ProcessResult Init(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"record", "init", Address()};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    }
    ProcessResult Push(const std::vector<std::string>& logs, const std::string& address) {
        std::vector<std::string> args = {"record", "push", "--json"};
        args.insert(args.end(), logs.begin(), logs.end());
        args.insert(args.end(), {"--to", address});
        return RunCli(args);
    }

    TempDir files_{"korvalith-record"};
    std::string database_;
};

TEST_F(CliRecordTest, InitCreatesTheTablesOnceAndThenSaysTheyAreThere) {
    const ProcessResult first = Init();
    ASSERT_EQ(first.exitCode, kExitDone) << first.err;
    EXPECT_EQ(first.out, "created the record's tables, version 1\n");
    EXPECT_EQ(Sql("SELECT version FROM record_schema"), "1\n");

    const ProcessResult again = Init();
    ASSERT_EQ(again.exitCode, kExitDone) << again.err;
    EXPECT_EQ(again.out, "the record's tables are already at version 1\n");

    const ProcessResult json = Init({"--json"});
    ASSERT_EQ(json.exitCode, kExitDone) << json.err;
    EXPECT_EQ(Json(json),
              (nlohmann::json{{"command", "record init"}, {"schema", "already"}, {"version", 1}}));
    EXPECT_EQ(Sql("SELECT count(*) FROM record_schema"), "1\n");
}

TEST_F(CliRecordTest, ANewerSchemaIsRefusedWithItsReason) {
    ASSERT_EQ(Init().exitCode, kExitDone);
    Sql("UPDATE record_schema SET version = 7");
    const ProcessResult init = Init({"--json"});
    EXPECT_EQ(init.exitCode, kExitUnit);
    EXPECT_THAT(Json(init).value("error", ""), HasSubstr("version 7, newer than this tool's"));
    const std::string log = files_.Write("a.log", RecordLine(1, true));
    const ProcessResult push = Push({log}, Address());
    EXPECT_EQ(push.exitCode, kExitUnit);
    EXPECT_THAT(push.err, HasSubstr("version 7, newer than this tool's"));
    EXPECT_EQ(Sql("SELECT count(*) FROM attempts"), "0\n");
}

TEST_F(CliRecordTest, AnAddressWithAPasswordIsRefusedWithoutEchoingIt) {
    const std::string log = files_.Write("a.log", RecordLine(1, true));
    const std::string port = std::to_string(Server().Port());
    const std::vector<std::string> addresses = {
        "postgresql://postgres:Sup3rSecretWord@127.0.0.1:" + port + "/" + database_,
        "host=127.0.0.1 port=" + port + " dbname=" + database_ +
            " user=postgres password=Sup3rSecretWord",
        "postgres://postgres@127.0.0.1:" + port + "/" + database_ + "?password=Sup3rSecretWord",
    };
    for (const std::string& address : addresses) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"record", "init", address},
              std::vector<std::string>{"record", "push", log, "--to", address},
              std::vector<std::string>{"record", "push", "--json", log, "--to", address}}) {
            SCOPED_TRACE(args[1] + " " + address);
            const ProcessResult run = RunCli(args);
            EXPECT_EQ(run.exitCode, kExitUsage);
            EXPECT_THAT(run.err + run.out, HasSubstr("~/.pgpass"));
            EXPECT_THAT(run.err + run.out, Not(HasSubstr("Sup3rSecretWord")));
        }
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'attempts'"), "0\n");
}

TEST_F(CliRecordTest, ALogPushedTwiceIsStoredOnceWithOrWithoutIds) {
    ASSERT_EQ(Init().exitCode, kExitDone);
    const struct {
        const char* name;
        bool withIds;
        int first;
        int records;
        bool firstTwice;  // the log holds its first line twice
    } cases[] = {
        {"records with ids", true, 1, 3, false},
        {"an old log without ids", false, 101, 3, false},
        {"the same old line twice in one log", false, 201, 2, true},
        {"a log longer than a batch", true, 1001, 1203, false},
    };
    long long stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int n = c.first; n < c.first + c.records; ++n) text += RecordLine(n, c.withIds);
        if (c.firstTwice) text += RecordLine(c.first, c.withIds);
        const int read = c.records + (c.firstTwice ? 1 : 0);
        const std::string log = files_.Write(std::string(c.name) + ".log", text);
        const ProcessResult first = Push({log}, Address());
        ASSERT_EQ(first.exitCode, kExitDone) << first.err;
        const auto firstJson = Json(first);
        EXPECT_EQ(firstJson["recordsRead"], read);
        EXPECT_EQ(firstJson["new"], c.records);
        EXPECT_EQ(firstJson["alreadyThere"], read - c.records);
        EXPECT_EQ(firstJson["linesSkipped"], 0);

        const ProcessResult second = Push({log}, Address());
        ASSERT_EQ(second.exitCode, kExitDone) << second.err;
        const auto secondJson = Json(second);
        EXPECT_EQ(secondJson["recordsRead"], read);
        EXPECT_EQ(secondJson["new"], 0);
        EXPECT_EQ(secondJson["alreadyThere"], read);
        stored += c.records;
        EXPECT_EQ(Sql("SELECT count(*) FROM attempts"), std::to_string(stored) + "\n");
    }
    // The old records' ids are made from their lines: version 8, never random.
    EXPECT_EQ(Sql("SELECT count(*) FROM attempts WHERE station IS NULL AND "
                  "substr(id::text, 15, 1) = '8'"),
              "5\n");
}

TEST_F(CliRecordTest, LinesThatAreNoRecordAreSkippedNamedAndNeverSent) {
    ASSERT_EQ(Init().exitCode, kExitDone);
    const std::string text = RecordLine(1, true) + "not json at all\n" + "\n" +
                             R"({"time":"2026-12-18T08:00:00Z","host":"h"})"
                             "\n" +
                             RecordLine(2, false) + std::string(20000, 'x') + "\n";
    // A log's name with a terminal's escape in it reaches the terminal escaped.
    const std::string log = files_.Write("shift\x1b[31m.log", text);

    const ProcessResult plain = RunCli({"record", "push", log, "--to", Address()});
    ASSERT_EQ(plain.exitCode, kExitDone) << plain.err;
    EXPECT_EQ(plain.out,
              "records read   2\nnew            2\nalready there  0\nlines skipped  3\n");
    EXPECT_THAT(plain.err, HasSubstr("shift\\x1B[31m.log:2: warning: skipped, not JSON"));
    EXPECT_THAT(plain.err, HasSubstr(".log:4: warning: skipped, "));
    EXPECT_THAT(plain.err, HasSubstr(".log:6: warning: skipped, longer than 16384 bytes"));
    EXPECT_THAT(plain.err, Not(HasSubstr("\x1b")));

    const ProcessResult json = Push({log}, Address());
    ASSERT_EQ(json.exitCode, kExitDone) << json.err;
    const auto document = Json(json);
    EXPECT_EQ(document["recordsRead"], 2);
    EXPECT_EQ(document["new"], 0);
    EXPECT_EQ(document["alreadyThere"], 2);
    EXPECT_EQ(document["linesSkipped"], 3);
    ASSERT_EQ(document["skipped"].size(), 3u);
    EXPECT_EQ(document["skipped"][0]["log"], log);
    EXPECT_EQ(document["skipped"][0]["line"], 2);
    EXPECT_EQ(document["skipped"][2]["line"], 6);
    EXPECT_EQ(Sql("SELECT count(*) FROM attempts"), "2\n");
}

TEST_F(CliRecordTest, TheStationsRolePushesButCannotInit) {
    const std::string role = StationRole();
    const ProcessResult init = Init({"--station-role", role});
    ASSERT_EQ(init.exitCode, kExitDone) << init.err;
    EXPECT_THAT(init.out, HasSubstr(role + " may add attempts and read them"));

    const std::string log = files_.Write("a.log", RecordLine(1, true) + RecordLine(2, false));
    const ProcessResult push = Push({log}, Address(role));
    ASSERT_EQ(push.exitCode, kExitDone) << push.err;
    EXPECT_EQ(Json(push)["new"], 2);
    EXPECT_EQ(Sql("SELECT count(*) FROM attempts"), "2\n");

    const ProcessResult refused = RunCli({"record", "init", Address(role)});
    EXPECT_EQ(refused.exitCode, kExitUnit);
    EXPECT_THAT(refused.err, HasSubstr("the database: refused: "));
}

TEST_F(CliRecordTest, RefusalsAndUnreachableDatabasesHaveTheirExitCodes) {
    int closed = 0;
    const int bound = korvalith::test::LoopbackSocket(-1, closed);
    ASSERT_GE(bound, 0);
    const std::string log = files_.Write("a.log", RecordLine(1, true));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* said;
    } cases[] = {
        {"push to a port nothing listens on",
         {"record", "push", log, "--to", "host=127.0.0.1 port=" + std::to_string(closed)},
         kExitPort,
         "the database: can't be reached: "},
        {"init on a port nothing listens on",
         {"record", "init", "host=127.0.0.1 port=" + std::to_string(closed)},
         kExitPort,
         "the database: can't be reached: "},
        {"push before init",
         {"record", "push", log, "--to", Address()},
         kExitUnit,
         "record init ADDRESS creates it"},
        {"push without --to", {"record", "push", log}, kExitUsage, "needs --to URL"},
        {"a role that is no SQL name",
         {"record", "init", Address(), "--station-role", "st; DROP TABLE x"},
         kExitUsage,
         "is no plain SQL name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.code) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.said));
    }
    ::close(bound);

    // The server stopped: what was a database is now unreachable.
    ASSERT_EQ(Init().exitCode, kExitDone);
    Server().Stop();
    const ProcessResult down = Push({log}, Address());
    Server().Start();
    EXPECT_EQ(down.exitCode, kExitPort) << down.err;
    EXPECT_THAT(Json(down).value("error", ""), HasSubstr("the database: can't be reached: "));
}

TEST_F(CliRecordTest, ALogThatCannotBeReadEndsThePushWithTheFileCode) {
    ASSERT_EQ(Init().exitCode, kExitDone);
    const std::string good = files_.Write("a.log", RecordLine(1, true));
    const ProcessResult run =
        RunCli({"record", "push", good, files_.Path("none.log"), "--to", Address()});
    EXPECT_EQ(run.exitCode, korvalith::cli::kExitFile);
    EXPECT_THAT(run.err, HasSubstr("none.log: can't be read: "));
}

TEST_F(CliRecordTest, SigintEndsAWaitOnASilentServerWith130) {
    int port = 0;
    const int listener = korvalith::test::LoopbackSocket(8, port);
    ASSERT_GE(listener, 0);
    const std::string log = files_.Write("a.log", RecordLine(1, true));
    WatchedProcess push(KORVALITH_CLI_PATH,
                        {"record", "push", log, "--to",
                         "host=127.0.0.1 port=" + std::to_string(port) + " dbname=x user=y"});
    ASSERT_TRUE(push.Started());
    // Once the tool's connection is taken, it waits for a server that never
    // says a word.
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 20000), 1);
    const int taken = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(taken, 0);
    push.Signal(SIGINT);
    EXPECT_EQ(push.Wait(std::chrono::milliseconds(20000)), kExitStoppedByInterrupt) << push.Err();
    EXPECT_THAT(push.Err(), HasSubstr("stopped by SIGINT"));
    ::close(taken);
    ::close(listener);
}

}  // namespace
