// A connection to the line's database against a real server, and against
// servers that don't answer: every wait ends by its limit or at a stop, and
// what ran out of time or was stopped leaves no connection behind.

#include "line/database/database_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/line/server_fixture.h"

namespace {

using korvalith::StopFlag;
using korvalith::line::DatabaseConnection;
using korvalith::line::DatabaseOutcome;
using korvalith::line::OutcomeWord;
using korvalith::line::QueryValues;
using korvalith::test::ServerTest;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// A socket on 127.0.0.1 that takes connections (the system completes them)
// and never says a word; with `listening` false, nothing is there at all.
class SilentServer {
public:
    explicit SilentServer(bool listening = true) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
        if (listening) {
            EXPECT_EQ(::listen(socket_, 4), 0);
        }
    }
    ~SilentServer() { ::close(socket_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string Address() const {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=records user=station";
    }

private:
    int socket_;
    int port_ = 0;
};

// Asks for the stop from another thread after a while, as a station's stop does.
class LateStop {
public:
    explicit LateStop(StopFlag& stop)
        : thread_([&stop] {
              std::this_thread::sleep_for(200ms);
              stop.Request();
          }) {}
    ~LateStop() { thread_.join(); }
    LateStop(const LateStop&) = delete;
    LateStop& operator=(const LateStop&) = delete;

private:
    std::thread thread_;
};

class DatabaseConnectionTest : public ServerTest {
protected:
    void Connect() {
        const auto connected = db_.Connect(Server().Address());
        ASSERT_EQ(connected.outcome, DatabaseOutcome::kDone) << connected.reason;
        ASSERT_TRUE(db_.Connected());
    }

    StopFlag stop_;
    DatabaseConnection db_{stop_};
};

TEST_F(DatabaseConnectionTest, ValuesTravelApartFromTheStatementExactly) {
    Connect();
    const std::string hostile = "O'Brien\"; DROP TABLE attempts; --\\ \xC3\xA9";
    const auto answer = db_.Query("SELECT $1::text, $2::integer + 1, $3::text IS NULL, NULL",
                                  QueryValues{hostile, "41", std::nullopt});
    ASSERT_EQ(answer.result.outcome, DatabaseOutcome::kDone) << answer.result.reason;
    ASSERT_EQ(answer.rows.size(), 1u);
    EXPECT_EQ(answer.rows[0],
              (std::vector<std::optional<std::string>>{hostile, "42", "t", std::nullopt}));
}

TEST_F(DatabaseConnectionTest, ARefusedStatementGivesTheServersReasonAndKeepsTheConnection) {
    Connect();
    const auto refused = db_.Query("SELECT * FROM no_such_table WHERE id = $1", {"1"});
    EXPECT_EQ(refused.result.outcome, DatabaseOutcome::kRefused);
    EXPECT_EQ(refused.result.sqlState, "42P01");
    EXPECT_THAT(refused.result.reason, HasSubstr("no_such_table"));
    EXPECT_TRUE(refused.rows.empty());
    ASSERT_TRUE(db_.Connected());
    const auto after = db_.Query("SELECT 1");
    EXPECT_EQ(after.result.outcome, DatabaseOutcome::kDone) << after.result.reason;
}

TEST_F(DatabaseConnectionTest, ConnectFailuresAreTypedAndHoldNoPassword) {
    SilentServer nobodyThere(false);
    const std::string server = "host=127.0.0.1 port=" + std::to_string(Server().Port());
    struct Case {
        std::string address;
        DatabaseOutcome outcome;
        std::string reasonHolds;
    };
    const std::vector<Case> cases = {
        {nobodyThere.Address(), DatabaseOutcome::kUnreachable, "127.0.0.1"},
        // The address's sslmode is the one used: this server offers no TLS.
        {server + " dbname=postgres user=postgres sslmode=require", DatabaseOutcome::kRefused,
         "SSL"},
        {server + " dbname=no_such_database user=postgres sslmode=disable",
         DatabaseOutcome::kRefused, "no_such_database"},
        {"postgresql://postgres:Sup3rSecret@127.0.0.1:" + std::to_string(Server().Port()) +
             "/postgres",
         DatabaseOutcome::kInvalid, "~/.pgpass"},
    };
    for (const auto& c : cases) {
        const auto result = db_.Connect(c.address, 10s);
        EXPECT_EQ(result.outcome, c.outcome)
            << c.address << ": " << OutcomeWord(result.outcome) << ": " << result.reason;
        EXPECT_THAT(result.reason, HasSubstr(c.reasonHolds)) << c.address;
        EXPECT_THAT(result.reason, Not(HasSubstr("Sup3rSecret")));
        EXPECT_FALSE(db_.Connected()) << c.address;
    }
}

TEST_F(DatabaseConnectionTest, AServerThatNeverAnswersEndsInTheConnectsTime) {
    SilentServer silent;
    const auto result = db_.Connect(silent.Address(), 300ms);
    EXPECT_EQ(result.outcome, DatabaseOutcome::kTimedOut) << result.reason;
    EXPECT_THAT(result.reason, HasSubstr("300 ms"));
    EXPECT_FALSE(db_.Connected());
}

TEST_F(DatabaseConnectionTest, AStopEndsAConnectToAServerThatNeverAnswers) {
    SilentServer silent;
    const LateStop late(stop_);
    const auto result = db_.Connect(silent.Address(), 120s);
    EXPECT_EQ(result.outcome, DatabaseOutcome::kStopped) << result.reason;
    EXPECT_FALSE(db_.Connected());
}

TEST_F(DatabaseConnectionTest, AStatementPastItsTimeDropsTheConnection) {
    Connect();
    const auto result = db_.Query("SELECT pg_sleep(30)", {}, 300ms);
    EXPECT_EQ(result.result.outcome, DatabaseOutcome::kTimedOut) << result.result.reason;
    EXPECT_FALSE(db_.Connected());
    const auto after = db_.Query("SELECT 1");
    EXPECT_EQ(after.result.outcome, DatabaseOutcome::kInvalid);
}

TEST_F(DatabaseConnectionTest, AStopEndsAStatementTheServerIsStillRunning) {
    Connect();
    const LateStop late(stop_);
    const auto result = db_.Query("SELECT pg_sleep(120)", {}, 120s);
    EXPECT_EQ(result.result.outcome, DatabaseOutcome::kStopped) << result.result.reason;
    EXPECT_FALSE(db_.Connected());
}

TEST_F(DatabaseConnectionTest, AStopAskedForBeforehandEndsTheConnectAtOnce) {
    stop_.Request();
    const auto result = db_.Connect(Server().Address());
    EXPECT_EQ(result.outcome, DatabaseOutcome::kStopped) << result.reason;
    EXPECT_FALSE(db_.Connected());
}

TEST_F(DatabaseConnectionTest, AServerGoneMidwayIsUnreachableAndTakenAgainOnceBack) {
    Connect();
    Server().Stop();
    const auto during = db_.Query("SELECT 1");
    EXPECT_EQ(during.result.outcome, DatabaseOutcome::kUnreachable) << during.result.reason;
    EXPECT_FALSE(db_.Connected());
    const auto refused = db_.Connect(Server().Address());
    EXPECT_EQ(refused.outcome, DatabaseOutcome::kUnreachable) << refused.reason;

    Server().Start();
    Connect();
    const auto after = db_.Query("SELECT 1");
    EXPECT_EQ(after.result.outcome, DatabaseOutcome::kDone) << after.result.reason;
}

}  // namespace
