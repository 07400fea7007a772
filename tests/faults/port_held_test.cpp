// A port held by another copy of the program: Connect fails with its one
// line, and works as soon as the other copy lets the port go.

#include "tests/faults/fault_fixture.h"

namespace korvalith::test {
namespace {

TEST_F(FaultTest, PortHeldByAnotherCopyFailsConnectUntilReleased) {
    sim::SimProcess& sim = StartUnit();
    PortHolder other(sim.SlavePath());
    ASSERT_TRUE(other.Holding());
    const QStringList before = LogLines();

    EXPECT_LT(TimedClick("ConnectButton"), 1500);
    EXPECT_EQ(
        LogLines(),
        before + QStringList{QStringLiteral("ERROR Connecting to Korvalith unit via comm port!")});
    EXPECT_EQ(EnabledButtons(), NotConnectedButtons());

    EXPECT_EQ(other.Release(), 0);
    ExpectConnectWorks();

    // And the other way round: while the window holds the port, a second copy
    // can't have it.
    PortHolder late(sim.SlavePath());
    EXPECT_FALSE(late.Holding());
    EXPECT_EQ(late.Release(), 1);
}

}  // namespace
}  // namespace korvalith::test
