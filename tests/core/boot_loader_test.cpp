// The handshake with the boot loader and the disconnect byte.

#include "unit/boot_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/port_calls.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/stopwatch.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::Bytes;
using test::Millis;
using test::RecordingDevice;
using test::ScriptedUnit;
using ::testing::IsEmpty;

const VersionBytes kEarlier = {'9', '8', '7', '6'};

// Leaves kEarlier as the version bytes of the last good handshake.
void HandshakeWithEarlierVersions(ServiceSession& session) {
    RecordingDevice device;
    device.Queue({0x02, 0xEB, '9', '8', '7', '6'});
    device.AttachTo(session.GetLink());
    ASSERT_TRUE(session.ConnectBootLoader().Ok());
    ASSERT_EQ(session.CurrentVersionBytes(), kEarlier);
}

class BootLoaderTest : public ::testing::Test {
protected:
    void TearDown() override { session_.ClosePort(); }

    ServiceSession session_;
    Link& link_ = session_.GetLink();
};

struct HandshakeCase {
    const char* name;
    Bytes reply;
    int result;
    VersionBytes versions;  // kEarlier: left as they were
    int readCalls;
};

void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

class HandshakeTest : public BootLoaderTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, SendsStxConnectAsTwoWritesAndJudgesTheReply) {
    const HandshakeCase& c = GetParam();
    HandshakeWithEarlierVersions(session_);
    RecordingDevice device;
    device.Queue(c.reply);
    device.AttachTo(link_);

    EXPECT_EQ(session_.ConnectBootLoader().Ok() ? 1 : 0, c.result);
    EXPECT_EQ(session_.CurrentVersionBytes(), c.versions);
    EXPECT_EQ(device.Writes(), (std::vector<Bytes>{{0x02}, {0xEA}}));
    // A wrong byte ends the reading; the rest of the reply stays waiting.
    EXPECT_EQ(device.ReadCalls(), c.readCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HandshakeTest,
    ::testing::Values(
        HandshakeCase{
            "FullVersions", {0x02, 0xEB, 0x31, 0x32, 0x33, 0x34}, 1, {0x31, 0x32, 0x33, 0x34}, 6},
        HandshakeCase{"VersionsUntested",
                      {0x02, 0xEB, 0x00, 0xFF, 0x02, 0x01},
                      1,
                      {0x00, 0xFF, 0x02, 0x01},
                      6},
        HandshakeCase{
            "TwoVersionBytesMissing", {0x02, 0xEB, 0x31, 0x32}, 1, {0x31, 0x32, 0x00, 0x00}, 6},
        HandshakeCase{"NoVersionBytes", {0x02, 0xEB}, 1, {0x00, 0x00, 0x00, 0x00}, 6},
        HandshakeCase{
            "AckInsteadOfConnectReply", {0x02, 0x06, 0x31, 0x32, 0x33, 0x34}, 0, kEarlier, 2},
        HandshakeCase{"NakInsteadOfConnectReply", {0x02, 0x15}, 0, kEarlier, 2},
        HandshakeCase{"NothingAfterStx", {0x02}, 0, kEarlier, 2},
        HandshakeCase{"ConnectReplyWithoutStx", {0xEB, 0x31, 0x32, 0x33, 0x34}, 0, kEarlier, 1},
        HandshakeCase{"Silence", {}, 0, kEarlier, 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(BootLoaderTest, AFailedWriteEndsTheHandshakeBeforeAnythingIsRead) {
    for (int failingWrite : {0, 1}) {
        RecordingDevice device;
        device.Queue({0x02, 0xEB, 0x31, 0x32, 0x33, 0x34});
        device.FailWritesFrom(failingWrite);
        device.AttachTo(link_);
        EXPECT_FALSE(session_.ConnectBootLoader().Ok()) << failingWrite;
        EXPECT_EQ(device.Writes().size(), static_cast<std::size_t>(failingWrite + 1));
        EXPECT_EQ(device.ReadCalls(), 0);
    }
    session_.ClosePort();
    EXPECT_FALSE(session_.ConnectBootLoader().Ok());
}

TEST_F(BootLoaderTest, DisconnectWritesTheOneByteAndReadsNothing) {
    RecordingDevice device;
    device.Queue({0x02, 0x06});
    device.AttachTo(link_);
    EXPECT_TRUE(session_.DisconnectUnit().Ok());
    EXPECT_EQ(device.Writes(), std::vector<Bytes>{{0xEC}});
    EXPECT_EQ(device.ReadCalls(), 0);

    device.FailWritesFrom(1);
    EXPECT_FALSE(session_.DisconnectUnit().Ok());
    session_.ClosePort();
    EXPECT_FALSE(session_.DisconnectUnit().Ok());
}

TEST_F(BootLoaderTest, HandshakeAndDisconnectOverTheLine) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    // The unit takes its time between the bytes of its reply.
    unit.Expect({0x02, 0xEA}).Reply({0x02, 0xEB, '1', '2', '3', '4'}, Millis(20));
    ASSERT_TRUE(session_.OpenPort(1));
    EXPECT_TRUE(session_.ConnectBootLoader().Ok());
    EXPECT_EQ(session_.CurrentVersionBytes(), (VersionBytes{'1', '2', '3', '4'}));
    EXPECT_TRUE(unit.WaitDone());

    unit.Expect({0xEC});
    EXPECT_TRUE(session_.DisconnectUnit().Ok());
    session_.ClosePort();
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
    EXPECT_EQ(unit.Received(), (Bytes{0x02, 0xEA, 0xEC}));
}

TEST_F(BootLoaderTest, ASilentUnitFailsTheHandshakeAfterOneReadTimeOut) {
    ScriptedUnit unit;
    unit.BindToPort(2);
    ASSERT_TRUE(session_.OpenPort(2));
    bool connected = true;
    const auto ms = test::MillisecondsOf([&] { connected = session_.ConnectBootLoader().Ok(); });
    EXPECT_FALSE(connected);
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 1500);
    ASSERT_TRUE(unit.WaitReceived(2));
    EXPECT_EQ(unit.Received(), (Bytes{0x02, 0xEA}));
}

}  // namespace
}  // namespace korvalith
