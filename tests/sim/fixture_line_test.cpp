// The simulator playing a production fixture, on its pseudo-terminal, driven
// by the PC's real link and protocol code. The script's pauses are long
// beside what the PC does in them, so a loaded machine does not change what
// the PC meets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/contiguous_image.h"
#include "tests/support/download_log.h"
#include "tests/support/hex_text.h"
#include "tests/support/port_calls.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"
#include "unit/boot_loader.h"
#include "unit/protocol_bytes.h"
#include "unit/service_session.h"

namespace korvalith::simtest {
namespace {

namespace fs = std::filesystem;
namespace p = korvalith::protocol;
using sim::SimProcess;
using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::HasSubstr;

using Clock = std::chrono::steady_clock;
// Upper bound for every polling loop here. A loop leaves as soon as its condition holds, so a long
// bound costs time only when a test is about to fail.
constexpr milliseconds kPatience{10000};

// Holds one simulator process and one PC session for each test. A test writes its script through
// Start, drives session_ as the PC would, and reads what the simulator did from its log and its
// output files.
class FixtureLine : public testing::Test {
protected:
    // Runs after a failed ASSERT too. The PC's end is closed first, then the process object is
    // destroyed, so neither outlives its test.
    void TearDown() override {
        session_.ClosePort();
        sim_.reset();
    }
    // The simulator on `script`; Port 1 is its link when it has one.
    SimProcess& Start(const std::string& script, std::vector<std::string> args) {
        // The script goes to a file in the temp directory, and these options are put ahead of the
        // test's own, which follow unchanged.
        args.insert(args.begin(), {"--fixture", temp_.Write("fixture", script), "--verbose"});
        // A second Start replaces the process object, so the reference returned earlier is good
        // only until the next Start or TearDown.
        sim_ = std::make_unique<SimProcess>(std::move(args));
        // Skipped when the simulator refused its arguments, since there is then no line to point
        // at. The variable belongs to the whole test process, and the 1 overwrites what an earlier
        // test left there.
        if (sim_->Running()) setenv("KORVALITH_PORT1", sim_->SlavePath().c_str(), 1);
        return *sim_;
    }
    // Until the simulator has logged `text`.
    bool Logged(const std::string& text) const {
        // The whole log is searched on each turn, so a text logged before the call counts at once.
        // Wait on lines that occur once, such as those carrying a unit number.
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (sim_->Stderr().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    // Handshakes, the port opened anew as needed, until one is answered.
    ExchangeResult ConnectSoon() {
        ExchangeResult result;
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            // A lost line stays lost on the old descriptor, so it must be closed and opened again.
            // Opening can fail while the device is away, and that is retried after 20 ms instead
            // of being reported.
            if (!session_.GetLink().IsOpen() || session_.GetLink().Lost()) {
                session_.ClosePort();
                if (!session_.OpenPort(1)) {
                    std::this_thread::sleep_for(milliseconds(20));
                    continue;
                }
            }
            // A failed handshake is simply repeated. At the deadline the caller gets the last
            // result, or an untouched one if the port never opened.
            result = session_.ConnectBootLoader();
            if (result.Ok()) break;
        }
        return result;
    }
    // STX JUMP on its own, and the two bytes that came back.
    std::vector<int> Jump() {
        // Sent as raw bytes, past the session's own JUMP handling, so that a test can compare the
        // exact answer, such as STX NAK.
        test::WriteByte(session_.GetLink(), p::STX);
        test::WriteByte(session_.GetLink(), p::JUMP);
        const int first = test::ReadByte(session_.GetLink());
        return {first, test::ReadByte(session_.GetLink())};
    }

    // Declared first and so destroyed last: the directory is still there while the simulator that
    // uses its files goes away.
    test::TempDir temp_{"korvalith-fixture-line"};
    std::unique_ptr<SimProcess> sim_;
    ServiceSession session_;
};

// Gives 0 for a HEX file without data and also for one that cannot be read strictly. A zero alone
// therefore does not show that the file is well formed.
std::size_t MemoryBytes(const std::string& path) {
    std::string error;
    const auto memory = ReadHexStrictly(test::TempDir::Read(path), error);
    return memory ? memory->bytes.size() : 0;
}

TEST_F(FixtureLine, TakesTheFirstUnitOutAfterItsSessionAndPutsAFreshOneIn) {
    const std::string memoryOut = temp_.Path("memory.hex");
    // The 300 ms hold runs after the first DISCONNECT. The 2500 ms before the second unit leave
    // the fixture empty long enough for one whole handshake to time out.
    SimProcess& sim = Start(
        "unit after=0 hold=300 versions=1.2,3.4\n"
        "unit after=2500 versions=5.6,7.8  # long enough for a handshake to go unanswered\n",
        {"--memory-out", memoryOut});
    ASSERT_TRUE(sim.Running()) << sim.Error() << sim.Stderr();

    ASSERT_TRUE(ConnectSoon().Ok()) << sim.Stderr();
    EXPECT_THAT(session_.CurrentVersionBytes(), ElementsAre('1', '2', '3', '4'));
    test::DownloadLog log;
    EXPECT_EQ(test::Download(session_.GetLink(), *test::ContiguousImage(3), log), 1);
    EXPECT_EQ(log.result.jump, JumpAnswer::kAck);
    ASSERT_TRUE(session_.DisconnectUnit().Ok());
    ASSERT_TRUE(Logged("fixture: unit 1 taken out")) << sim.Stderr();
    // Three packets of 32 bytes make the 96. The file is read only after the log says the unit is
    // out, so it has been written by then.
    EXPECT_EQ(MemoryBytes(memoryOut), 96u) << "written at the unit's DISCONNECT";

    // A single handshake, not ConnectSoon, which would go on until the second unit answered and
    // hide the gap.
    const ExchangeResult unanswered = session_.ConnectBootLoader();
    EXPECT_EQ(unanswered.stop, ExchangeStop::kNoAnswer);
    EXPECT_EQ(unanswered.io, IoOutcome::kTimedOut)
        << "the line stays up while the fixture is empty";
    // Guards the check above: it shows that the whole timeout fitted into the gap.
    EXPECT_THAT(sim.Stderr(), testing::Not(HasSubstr("fixture: unit 2 put in")))
        << "the handshake came too late to find the fixture empty";

    ASSERT_TRUE(ConnectSoon().Ok()) << sim.Stderr();
    EXPECT_THAT(session_.CurrentVersionBytes(), ElementsAre('5', '6', '7', '8'));
    // The first unit did acknowledge JUMP after its download. The NAK here shows that its memory
    // did not carry over to the second.
    EXPECT_THAT(Jump(), ElementsAre(p::STX, p::NAK)) << "a fresh unit has no valid application";
    ASSERT_TRUE(session_.DisconnectUnit().Ok());
    const auto deadline = Clock::now() + kPatience;
    // The file may still hold the first unit's 96 bytes when DISCONNECT has been answered, so wait
    // for the rewrite.
    while (MemoryBytes(memoryOut) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(MemoryBytes(memoryOut), 0u) << "the second unit's memory is erased";
    // Needed beside the zero above, which a missing or broken file would give as well.
    EXPECT_THAT(test::TempDir::Read(memoryOut), HasSubstr(":00000001FF")) << "a HEX file still";

    // The lines a benchmark reads, stamped as the exchanges are.
    const std::string stamp = "korvalith-sim \\[ *[0-9]+\\.[0-9][0-9][0-9]\\] ";
    // The stamp allows spaces before the seconds and wants exactly three decimals, so "[   2.513]
    // " fits.
    EXPECT_THAT(sim.Stderr(), testing::ContainsRegex(stamp + "fixture: unit 1 put in\n"));
    EXPECT_THAT(sim.Stderr(), testing::ContainsRegex(stamp + "fixture: unit 2 put in\n"));
    EXPECT_THAT(sim.Stderr(), testing::ContainsRegex(stamp + "CONNECT: CONNECT_REPLY -> 02 EB"));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(FixtureLine, AUnitTakenOutMidDownloadTimesThePacketOut) {
    // The third of five packets takes the unit out. The next one is a minute away, so nothing can
    // answer for the rest of the test.
    SimProcess& sim = Start("unit after=0 out=packet:3\nunit after=60000\n", {});
    ASSERT_TRUE(sim.Running()) << sim.Error() << sim.Stderr();
    ASSERT_TRUE(ConnectSoon().Ok()) << sim.Stderr();

    test::DownloadLog log;
    EXPECT_EQ(test::Download(session_.GetLink(), *test::ContiguousImage(5), log), 0);
    EXPECT_THAT(log.lines, ElementsAre("No ACK response after PROGRAM_WRITE"));
    EXPECT_EQ(log.result.exchange.packet, 3);
    EXPECT_EQ(log.result.exchange.io, IoOutcome::kTimedOut);
    ASSERT_TRUE(Logged("fixture: unit 1 taken out")) << sim.Stderr();
    // With 32 bytes a packet from 0x0800, the third starts at 0x0800 + 2 * 32 = 0x0840.
    EXPECT_THAT(sim.Stderr(), HasSubstr("packet 3 at 0x0840, 32 bytes: taken out as it arrived"));
    EXPECT_FALSE(session_.ConnectBootLoader().Ok()) << "nothing answers once it is out";
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(FixtureLine, AUnitWhoseApplicationRunsIsTakenOutAfterTheDisconnect) {
    SimProcess& sim = Start("unit after=0 jump=silent hold=200\nunit after=60000\n", {});
    ASSERT_TRUE(sim.Running()) << sim.Error() << sim.Stderr();
    ASSERT_TRUE(ConnectSoon().Ok()) << sim.Stderr();
    test::DownloadLog log;
    EXPECT_EQ(test::Download(session_.GetLink(), *test::ContiguousImage(2), log), 1);
    EXPECT_EQ(log.result.jump, JumpAnswer::kAck);
    EXPECT_FALSE(session_.ConnectBootLoader().Ok()) << "the boot loader is gone";
    // An acknowledged JUMP does not end the unit's turn. The 200 ms hold has not begun, however
    // long the unanswered handshake took.
    EXPECT_THAT(sim.Stderr(), testing::Not(HasSubstr("taken out")));

    ASSERT_TRUE(session_.DisconnectUnit().Ok());
    EXPECT_TRUE(Logged("fixture: unit 1 taken out")) << sim.Stderr();
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(FixtureLine, AVanishedDeviceIsLostAndComesBackAtItsLink) {
    const std::string link = temp_.Path("port1");
    SimProcess& sim = Start(
        "unit after=0 hold=0 vanish=3000\n"
        "unit after=0 versions=5.6,7.8\n",
        {"--link", link});
    ASSERT_TRUE(sim.Running()) << sim.Error() << sim.Stderr();
    // Replaces the terminal path that Start set. The device comes back under another name, and
    // only the link leads to both.
    setenv("KORVALITH_PORT1", link.c_str(), 1);
    const fs::path firstLine = fs::read_symlink(link);

    ASSERT_TRUE(ConnectSoon().Ok()) << sim.Stderr();
    ASSERT_TRUE(session_.DisconnectUnit().Ok());
    ExchangeResult lost;
    const auto deadline = Clock::now() + kPatience;
    // The first tries may end before the device goes, so handshakes are repeated until one reports
    // the loss.
    while (lost.io != IoOutcome::kLost && Clock::now() < deadline)
        lost = session_.ConnectBootLoader();
    EXPECT_EQ(lost.io, IoOutcome::kLost) << sim.Stderr();
    EXPECT_TRUE(session_.GetLink().Lost());
    // Has to be looked at within the 3000 ms of absence, before the link is made again.
    EXPECT_FALSE(fs::is_symlink(link)) << "the link goes with the device";
    EXPECT_THAT(sim.Stderr(), HasSubstr("fixture: the line vanishes for 3000 ms\n"));

    // Still holding the old line, so the new one cannot take its number.
    ASSERT_TRUE(Logged("fixture: the line is back at ")) << sim.Stderr();
    ASSERT_TRUE(fs::is_symlink(link));
    const fs::path secondLine = fs::read_symlink(link);
    EXPECT_NE(secondLine, firstLine);
    EXPECT_THAT(sim.Stderr(), HasSubstr("fixture: the line is back at " + secondLine.string()));
    // The old descriptor has done its work once both names are compared. ConnectSoon now opens
    // port 1 afresh, through the link.
    session_.ClosePort();

    ASSERT_TRUE(ConnectSoon().Ok()) << sim.Stderr();
    EXPECT_THAT(session_.CurrentVersionBytes(), ElementsAre('5', '6', '7', '8'));
    session_.ClosePort();
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(FixtureLine, RefusesABadScriptOrWhatGoesAgainstIt) {
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
        {"unit\nunit after=soon\n", {}, "fixture: line 2: after takes whole milliseconds"},
        {"unit vanish=100\n", {}, "fixture: line 1: vanish=MS needs --link"},
        {"unit\n", {"--fault", "silent"}, "--fixture and --fault do not go together"},
        {"unit\n", {"--record", temp_.Path("record")}, "--fixture and --record do not go"},
    };
    // Each turn starts a new simulator, which must exit by itself with status 2 and give its
    // reason on stderr.
    for (const auto& [script, args, message] : cases) {
        SimProcess& sim = Start(script, args);
        EXPECT_FALSE(sim.Running()) << script;
        EXPECT_EQ(sim.WaitExit(milliseconds(5000)), 2) << script;
        EXPECT_THAT(sim.Stderr(), HasSubstr(message)) << script;
    }
}

}  // namespace
}  // namespace korvalith::simtest
