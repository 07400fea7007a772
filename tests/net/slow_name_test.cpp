// A host name whose lookup takes longer than the connect may: the connect
// still ends in its time, and at once on a stop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "link/net/open_network_device.h"
#include "link/net/stop_waits.h"
#include "link/net/tcp_stream.h"
#include "tests/support/slow_lookup.h"
#include "tests/support/stopwatch.h"

namespace korvalith::net {
namespace {

using korvalith::test::MillisecondsOf;
using std::chrono::milliseconds;
using testing::HasSubstr;

class SlowName : public testing::Test {
protected:
    void SetUp() override { korvalith::test::HoldSlowLookups(); }
    void TearDown() override { korvalith::test::ReleaseSlowLookups(); }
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
