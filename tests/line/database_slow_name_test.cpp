// A database host whose name lookup hangs: libpq looks names up with no limit
// of its own, and the connect still ends by its limit, or at a stop.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "line/database/database_connection.h"
#include "tests/support/slow_lookup.h"

namespace {

using korvalith::StopFlag;
using korvalith::line::DatabaseConnection;
using korvalith::line::DatabaseOutcome;
using namespace std::chrono_literals;

const std::string kSlowAddress = "host=records.slow port=5432 dbname=records user=station";

class DatabaseSlowName : public testing::Test {
protected:
    void SetUp() override { korvalith::test::HoldSlowLookups(); }
    // The lookups left behind end, and with them the connections their
    // threads hold.
    void TearDown() override { korvalith::test::ReleaseSlowLookups(); }
};

TEST_F(DatabaseSlowName, TheLookupCountsInTheConnectsTime) {
    StopFlag stop;
    DatabaseConnection db(stop);
    const auto result = db.Connect(kSlowAddress, 300ms);
    EXPECT_EQ(result.outcome, DatabaseOutcome::kTimedOut) << result.reason;
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseSlowName, AStopEndsTheWaitForTheLookup) {
    StopFlag stop;
    DatabaseConnection db(stop);
    // The stop comes once the lookup is under way.
    std::thread stopper([&stop] {
        korvalith::test::AwaitSlowLookup();
        stop.Request();
    });
    const auto result = db.Connect(kSlowAddress, 120s);
    stopper.join();
    EXPECT_EQ(result.outcome, DatabaseOutcome::kStopped) << result.reason;
    EXPECT_FALSE(db.Connected());
}

}  // namespace
