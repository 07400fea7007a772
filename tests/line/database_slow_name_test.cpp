// A database host whose name lookup hangs: libpq looks names up with no limit
// of its own, and the connect still ends by its limit, or at a stop. This
// program puts its own getaddrinfo in front of the C library's, for names
// ending in ".slow".

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

#include "line/database/database_connection.h"

namespace {

// The lookups of ".slow" names hang until released (or for 20 s at most).
struct SlowResolver {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
};
SlowResolver slow;

bool IsSlow(const char* node) {
    const std::size_t length = node ? std::strlen(node) : 0;
    return length >= 5 && std::strcmp(node + length - 5, ".slow") == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (IsSlow(node)) {
        std::unique_lock<std::mutex> lock(slow.mutex);
        ++slow.running;
        slow.changed.notify_all();
        slow.changed.wait_for(lock, std::chrono::seconds(20), [] { return slow.released; });
        --slow.running;
        slow.changed.notify_all();
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace {

using korvalith::StopFlag;
using korvalith::line::DatabaseConnection;
using korvalith::line::DatabaseOutcome;
using namespace std::chrono_literals;

const std::string kSlowAddress = "host=records.slow port=5432 dbname=records user=station";

class DatabaseSlowName : public testing::Test {
protected:
    void SetUp() override {
        const std::lock_guard<std::mutex> lock(slow.mutex);
        slow.released = false;
    }
    // Lets the lookups left behind end, and with them the connections their
    // threads hold, before the next test or the program's end.
    void TearDown() override {
        std::unique_lock<std::mutex> lock(slow.mutex);
        slow.released = true;
        slow.changed.notify_all();
        slow.changed.wait_for(lock, std::chrono::seconds(5), [] { return slow.running == 0; });
    }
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
        std::unique_lock<std::mutex> lock(slow.mutex);
        slow.changed.wait_for(lock, std::chrono::seconds(20), [] { return slow.running > 0; });
        stop.Request();
    });
    const auto result = db.Connect(kSlowAddress, 120s);
    stopper.join();
    EXPECT_EQ(result.outcome, DatabaseOutcome::kStopped) << result.reason;
    EXPECT_FALSE(db.Connected());
}

}  // namespace
