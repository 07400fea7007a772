// The scripted unit itself: a test that leans on it must be able to trust that
// a wrong or missing byte from the PC shows up as a failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/port_calls.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/stopwatch.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::WriteBlock;
using test::WriteByte;

using test::Bytes;
using test::Millis;
using test::ScriptedUnit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ScriptedUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit_.BindToPort(1);
        ASSERT_TRUE(session_.OpenPort(1));
    }
    void TearDown() override { session_.ClosePort(); }
    ScriptedUnit unit_;

    ServiceSession session_;
    Link& link_ = session_.GetLink();
};

TEST_F(ScriptedUnitTest, AWrongByteFailsAtOnceAndDropsTheRestOfTheScript) {
    unit_.Expect({0x02, 0xEA}, Millis(3000)).Reply({0x02, 0xEB});
    ASSERT_EQ(WriteByte(link_, 0x02), 1);
    ASSERT_EQ(WriteByte(link_, 0xEB), 1);
    EXPECT_LT(test::MillisecondsOf([&] { EXPECT_TRUE(unit_.WaitDone()); }), 1000);
    EXPECT_THAT(unit_.Failures(), ElementsAre("expected 02 EA, got 02 EB"));

    unit_.Reply({0x55});
    EXPECT_TRUE(unit_.WaitDone());
    std::this_thread::sleep_for(Millis(20));
    EXPECT_EQ(unit_.BytesWaitingForPc(), 0u);
}

TEST_F(ScriptedUnitTest, BytesThatDoNotComeFailTheStepAtItsTimeOut) {
    unit_.Expect({0xD0, 0xD1}, Millis(50));
    ASSERT_EQ(WriteByte(link_, 0xD0), 1);
    EXPECT_TRUE(unit_.WaitDone());
    ASSERT_EQ(unit_.Failures().size(), 1u);
    EXPECT_THAT(unit_.Failures()[0], HasSubstr("got D0 before the time-out"));
}

TEST_F(ScriptedUnitTest, BytesFromBeforeAStepAreKeptForIt) {
    ASSERT_EQ(WriteByte(link_, 0x10), 1);
    ASSERT_TRUE(unit_.WaitReceived(1));
    unit_.Expect({0x10, 0x11});
    ASSERT_EQ(WriteByte(link_, 0x11), 1);
    EXPECT_TRUE(unit_.WaitDone());
    EXPECT_THAT(unit_.Failures(), IsEmpty());
    EXPECT_EQ(unit_.Received(), (Bytes{0x10, 0x11}));
}

TEST_F(ScriptedUnitTest, TheBootLoaderStepRejectsBytesThatAreNoCommand) {
    unit_.AnswerBootLoader(test::AnswerStxAck, Millis(50));
    const unsigned char stray[] = {0x02, 0xE5, 0x99};
    ASSERT_EQ(WriteBlock(link_, stray, 3), 1);
    EXPECT_TRUE(unit_.WaitDone());
    EXPECT_THAT(unit_.Failures(), ElementsAre("byte 99 where a command should begin"));

    ScriptedUnit other;
    other.BindToPort(1);
    session_.ClosePort();
    ASSERT_TRUE(session_.OpenPort(1));
    other.AnswerBootLoader(test::AnswerStxAck, Millis(50));
    const unsigned char cut[] = {0x02, 0xE3, 0x08, 0x00, 0x04, 0x00, 0x11};
    ASSERT_EQ(WriteBlock(link_, cut, 7), 1);
    EXPECT_TRUE(other.WaitDone());
    EXPECT_THAT(other.Failures(), ElementsAre("boot loader command cut short"));
}

}  // namespace
}  // namespace korvalith
