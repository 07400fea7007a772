// A host name whose lookup takes longer than the connect may: the connect
// still ends in its time, and at once on a stop. This program puts its own
// getaddrinfo in front of the C library's, for names ending in ".slow".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

#include "link/net/open_network_device.h"
#include "link/net/stop_waits.h"
#include "link/net/tcp_stream.h"
#include "tests/support/stopwatch.h"

namespace {

using std::chrono::milliseconds;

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
        slow.changed.wait_for(lock, std::chrono::seconds(20), [] { return slow.released; });
        --slow.running;
        slow.changed.notify_all();
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace korvalith::net {
namespace {

using korvalith::test::MillisecondsOf;
using testing::HasSubstr;

class SlowName : public testing::Test {
protected:
    void SetUp() override {
        const std::lock_guard<std::mutex> lock(slow.mutex);
        slow.released = false;
    }
    // Lets the lookups left behind end before the next test or the program.
    void TearDown() override {
        std::unique_lock<std::mutex> lock(slow.mutex);
        slow.released = true;
        slow.changed.notify_all();
        slow.changed.wait_for(lock, std::chrono::seconds(5), [] { return slow.running == 0; });
    }
};

TEST_F(SlowName, TheLookupCountsInTheConnectsTime) {
    ConnectError error;
    std::unique_ptr<TcpStream> stream;
    const auto ms = MillisecondsOf([&] {
        stream = TcpStream::Connect("unit7.slow", "2217", milliseconds(300), nullptr, error);
    });
    EXPECT_FALSE(stream);
    EXPECT_EQ(error.kind, ConnectFailure::kTimedOut);
    EXPECT_EQ(error.detail, "the host name lookup took longer than 300 ms");
    EXPECT_LT(ms, 1500);
}

// The tool's own figure: 5 s for the connect, the lookup included.
TEST_F(SlowName, AnOpenGivesUpAfterFiveSeconds) {
    OpenError error;
    std::unique_ptr<PortDevice> device;
    const auto ms = MillisecondsOf(
        [&] { device = OpenNetworkDevice("rfc2217://unit7.slow:2217", error, nullptr); });
    EXPECT_FALSE(device);
    EXPECT_EQ(error.kind, OpenFailure::kTimedOut);
    EXPECT_LT(ms, 7000);
}

TEST_F(SlowName, AStopEndsTheLookupsWaitAtOnce) {
    auto stop = std::make_shared<StopFlag>();
    std::thread stopper([stop] {
        std::this_thread::sleep_for(milliseconds(100));
        stop->Request();
    });
    ConnectError error;
    std::unique_ptr<TcpStream> stream;
    const auto ms = MillisecondsOf([&] {
        stream = TcpStream::Connect("unit7.slow", "2217", milliseconds(5000), stop, error);
    });
    stopper.join();
    EXPECT_FALSE(stream);
    EXPECT_EQ(error.kind, ConnectFailure::kStopped);
    EXPECT_LT(ms, 1500);
}

}  // namespace
}  // namespace korvalith::net
