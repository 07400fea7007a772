// Moving bytes over the open port: the read rule, the write rule, raw bytes,
// a closed port and a lost line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "tests/support/port_calls.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/stopwatch.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::Bytes;
using test::Millis;
using test::MillisecondsOf;
using test::ReadBlock;
using test::ReadByte;
using test::RecordingDevice;
using test::ScriptedUnit;
using test::SetupPortBuffers;
using test::WriteBlock;
using test::WriteByte;
using ::testing::IsEmpty;

class LinkIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit_.BindToPort(1);
        ASSERT_TRUE(session_.OpenPort(1));
    }
    void TearDown() override { session_.ClosePort(); }

    // Lets bytes the unit sent reach the PC's input queue.
    void AwaitWaiting(std::size_t count) {
        for (int i = 0; i < 200 && unit_.BytesWaitingForPc() < count; ++i)
            std::this_thread::sleep_for(Millis(5));
        ASSERT_EQ(unit_.BytesWaitingForPc(), count);
    }

    ScriptedUnit unit_;
    ServiceSession session_;
    Link& link_ = session_.GetLink();
};

TEST_F(LinkIoTest, ReadsGiveWhatWaitsAtOnceAndDoNotWaitToFillTheCount) {
    unit_.Reply({0x5A});
    AwaitWaiting(1);
    unsigned char byte = 0;
    EXPECT_LT(MillisecondsOf([&] { byte = ReadByte(link_); }), 100);
    EXPECT_EQ(byte, 0x5A);

    unit_.Reply({0x11, 0x22});
    AwaitWaiting(2);
    unsigned char block[5] = {};
    int count = 0;
    EXPECT_LT(MillisecondsOf([&] { count = ReadBlock(link_, block, 5); }), 100);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(block[1], 0x22);
}

TEST_F(LinkIoTest, AReadWithNothingWaitingReturnsWhenTheFirstByteArrives) {
    unit_.Silence(Millis(60)).Reply({0x33, 0x44}, Millis(100));
    unsigned char byte = 0;
    const auto ms = MillisecondsOf([&] { byte = ReadByte(link_); });
    EXPECT_EQ(byte, 0x33);
    EXPECT_GE(ms, 40);
    EXPECT_LT(ms, 200);
    EXPECT_EQ(ReadByte(link_), 0x44);
}

TEST_F(LinkIoTest, EveryByteValuePassesUnchangedBothWays) {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);

    ASSERT_EQ(WriteBlock(link_, all.data(), static_cast<int>(all.size())), 1);
    ASSERT_TRUE(unit_.WaitReceived(all.size()));
    EXPECT_EQ(unit_.Received(), all);

    unit_.Reply(all);
    Bytes got;
    unsigned char block[64];
    for (int reads = 0; reads < 100 && got.size() < all.size(); ++reads) {
        const int n = ReadBlock(link_, block, sizeof block);
        got.insert(got.end(), block, block + n);
    }
    EXPECT_EQ(got, all);
    EXPECT_THAT(unit_.Failures(), IsEmpty());
}

TEST_F(LinkIoTest, WriteByteSendsTheLowEightBitsOfItsValue) {
    for (int value : {0x1EA, 0x100, -1, 0x7F}) EXPECT_EQ(WriteByte(link_, value), 1) << value;
    ASSERT_TRUE(unit_.WaitReceived(4));
    EXPECT_EQ(unit_.Received(), (Bytes{0xEA, 0x00, 0xFF, 0x7F}));
}

TEST_F(LinkIoTest, BytesWrittenJustBeforeClosePortStillReachTheUnit) {
    Bytes block(200);
    std::iota(block.begin(), block.end(), 0x20);
    ASSERT_EQ(WriteBlock(link_, block.data(), static_cast<int>(block.size())), 1);
    ASSERT_EQ(WriteByte(link_, 0xEC), 1);
    session_.ClosePort();
    block.push_back(0xEC);
    ASSERT_TRUE(unit_.WaitReceived(block.size()));
    EXPECT_EQ(unit_.Received(), block);
}

TEST_F(LinkIoTest, SetupPortBuffersLeavesThePortOpenAndUsable) {
    EXPECT_EQ(SetupPortBuffers(link_), 1);
    unit_.Reply({0x02, 0x06});
    EXPECT_EQ(ReadByte(link_), 0x02);
    EXPECT_EQ(ReadByte(link_), 0x06);
    EXPECT_EQ(WriteByte(link_, 0xEC), 1);
    ASSERT_TRUE(unit_.WaitReceived(1));
    EXPECT_EQ(unit_.Received(), Bytes{0xEC});
}

TEST_F(LinkIoTest, DiscardInputDropsWhatWaitsAndNotWhatComesAfter) {
    unit_.Reply({0x00, 0x02, 0xEB, 0x31});
    AwaitWaiting(4);
    link_.DiscardInput();
    unsigned char block[8] = {};
    EXPECT_EQ(link_.ReadBlock(block, 8).outcome, IoOutcome::kTimedOut);

    unit_.Reply({0x02, 0xEB});
    AwaitWaiting(2);
    const IoResult got = link_.ReadBlock(block, 8);
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(block[0], 0x02);
    EXPECT_EQ(block[1], 0xEB);
}

TEST_F(LinkIoTest, OnAClosedPortEveryOperationFailsAtOnceAndSendsNothing) {
    session_.ClosePort();
    session_.ClosePort();
    unit_.Reply({0x02, 0xEB});
    const unsigned char two[2] = {0x02, 0xEA};
    unsigned char block[4] = {};
    const auto ms = MillisecondsOf([&] {
        EXPECT_EQ(ReadByte(link_), 0x00);
        EXPECT_EQ(ReadBlock(link_, block, 4), 0);
        EXPECT_EQ(WriteByte(link_, 0xEC), 0);
        EXPECT_EQ(WriteBlock(link_, two, 2), 0);
        EXPECT_EQ(SetupPortBuffers(link_), 0);
        link_.DiscardInput();
    });
    EXPECT_LT(ms, 100);

    // Nothing reached the unit while the port was closed.
    ASSERT_TRUE(session_.OpenPort(1));
    ASSERT_EQ(WriteByte(link_, 0x99), 1);
    ASSERT_TRUE(unit_.WaitReceived(1));
    EXPECT_EQ(unit_.Received(), Bytes{0x99});
}

TEST_F(LinkIoTest, ALostLineFailsReadsAndWritesAtOnce) {
    unit_.Expect({0x02, 0xEA}).Silence(Millis(50)).CloseLine();
    ASSERT_EQ(WriteByte(link_, 0x02), 1);
    ASSERT_EQ(WriteByte(link_, 0xEA), 1);
    // A read under way when the line goes ends then, not at its time-out.
    unsigned char byte = 0xAA;
    EXPECT_LT(MillisecondsOf([&] { byte = ReadByte(link_); }), 200);
    EXPECT_EQ(byte, 0x00);
    ASSERT_TRUE(unit_.WaitDone());

    const unsigned char two[2] = {0x02, 0xEA};
    unsigned char block[4] = {};
    const auto ms = MillisecondsOf([&] {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadByte(link_), 0x00);
        EXPECT_EQ(ReadBlock(link_, block, 4), 0);
        EXPECT_EQ(WriteByte(link_, 0xEC), 0);
        EXPECT_EQ(WriteBlock(link_, two, 2), 0);
    });
    EXPECT_LT(ms, 250);
    session_.ClosePort();
    EXPECT_FALSE(session_.OpenPort(1));
    EXPECT_THAT(unit_.Failures(), IsEmpty());
}

TEST(LinkCallsTest, EachWriteByteIsOneWriteOfOneByteAndReadByteAsksForOne) {
    Link link;
    RecordingDevice device;
    device.AttachTo(link);
    device.Queue({0x00, 0x7E});
    EXPECT_EQ(WriteByte(link, 0x1EA), 1);
    EXPECT_EQ(WriteByte(link, 0x02), 1);
    // A received 0x00 and an empty line read alike.
    EXPECT_EQ(ReadByte(link), 0x00);
    EXPECT_EQ(ReadByte(link), 0x7E);
    EXPECT_EQ(ReadByte(link), 0x00);
    const auto events = device.Events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].bytes, Bytes{0xEA});
    EXPECT_EQ(events[1].bytes, Bytes{0x02});
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(events[i].kind, RecordingDevice::Event::Kind::Read);
        EXPECT_EQ(events[i].asked, 1);
    }
    link.Close();
    EXPECT_TRUE(device.Released());
}

}  // namespace
}  // namespace korvalith
