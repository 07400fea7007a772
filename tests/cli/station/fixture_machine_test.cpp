// One fixture's port without a device: sequences of what the device did, and
// what the port does and shows after each.

#include "tools/cli/station/fixture_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalith::cli {
namespace {

using std::chrono::milliseconds;

// The gap, the handshakes' pace, the reopen pause, its most, and a person's swap.
constexpr StationTiming kTiming{milliseconds(1500), milliseconds(250), milliseconds(500),
                                milliseconds(4000), milliseconds(2000)};
static_assert(kStationRefusalsInRow == 3 && kStationFastUnitsInRow == 3,
              "the sequences count refusals and units to these");

// One thing that happens at a time (ms from the start), and what must hold after it.
enum class Happens {
    kOpenOk,
    kOpenFails,
    kAnswer,
    kRefusal,
    kQuiet,
    kLost,
    kPass,
    kFail,
    kFlashLost,
    kStopped,
    kDrain,
    kStop,
    kNothing
};

struct Moment {
    int atMs;
    Happens what;
    FixtureStep step;                                  // what the port does next, at that time
    FixturePhase phase;                                // what the board shows, at that time
    ProbeVerdict verdict = ProbeVerdict::kNothingNew;  // for a handshake
};

struct Sequence {
    const char* name;
    std::vector<Moment> moments;
};

using enum Happens;
using S = FixtureStep;
using P = FixturePhase;
using V = ProbeVerdict;

const std::vector<Sequence> kSequences = {
    {"a unit already on the fixture at the start is flashed",
     {{0, kNothing, S::kOpen, P::kGone},
      {0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kPass, S::kWait, P::kTakeOut}}},
    {"a unit left on the fixture is never flashed again",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kPass, S::kWait, P::kTakeOut},
      {5250, kAnswer, S::kWait, P::kTakeOut},
      {6000, kAnswer, S::kWait, P::kTakeOut},
      {7000, kAnswer, S::kWait, P::kTakeOut},
      {8400, kAnswer, S::kWait, P::kTakeOut}}},
    {"a quiet gap makes the next answer a new unit",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kPass, S::kWait, P::kTakeOut},
      {5500, kQuiet, S::kWait, P::kTakeOut},
      {6000, kQuiet, S::kWait, P::kTakeOut},
      {6499, kQuiet, S::kWait, P::kTakeOut},
      {6500, kQuiet, S::kWait, P::kWaiting},
      {7000, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit}}},
    {"a unit put back within the gap is not taken for a new one",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kFail, S::kWait, P::kTakeOut},
      {5500, kQuiet, S::kWait, P::kTakeOut},
      {6000, kAnswer, S::kWait, P::kTakeOut},
      {7000, kQuiet, S::kWait, P::kTakeOut},
      {7600, kQuiet, S::kWait, P::kWaiting}}},
    {"a new unit that refuses the handshake is one failed attempt, not a loop",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kRefusal, S::kWait, P::kWaiting},
      {300, kRefusal, S::kWait, P::kWaiting},
      {600, kRefusal, S::kWait, P::kTakeOut, V::kNewRefused},
      {900, kRefusal, S::kWait, P::kTakeOut},
      {2000, kRefusal, S::kWait, P::kTakeOut},
      {3499, kQuiet, S::kWait, P::kTakeOut},
      {3500, kQuiet, S::kWait, P::kWaiting},
      {3750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit}}},
    {"a glitch as a unit goes on costs one handshake",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kRefusal, S::kWait, P::kWaiting},
      {260, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit}}},
    {"a quiet handshake breaks a row of refusals",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kRefusal, S::kWait, P::kWaiting},
      {260, kRefusal, S::kWait, P::kWaiting},
      {510, kQuiet, S::kWait, P::kWaiting},
      {760, kRefusal, S::kWait, P::kWaiting},
      {1010, kRefusal, S::kWait, P::kWaiting},
      {1260, kRefusal, S::kWait, P::kTakeOut, V::kNewRefused}}},
    {"refusals while a unit is to be taken out keep it there",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kPass, S::kWait, P::kTakeOut},
      {5250, kRefusal, S::kWait, P::kTakeOut},
      {6600, kRefusal, S::kWait, P::kTakeOut},
      {8000, kQuiet, S::kWait, P::kTakeOut},
      {8100, kQuiet, S::kWait, P::kWaiting}}},
    {"a unit back sooner than a person swaps one, time after time, ends the port",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {1000, kPass, S::kWait, P::kTakeOut},
      {2500, kQuiet, S::kWait, P::kWaiting},
      {2750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {4000, kPass, S::kWait, P::kTakeOut},
      {5750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {7000, kPass, S::kWait, P::kTakeOut},
      {8750, kAnswer, S::kFinish, P::kFinished, V::kTooFast},
      {9000, kAnswer, S::kFinish, P::kFinished}}},
    {"a person's swap among fast ones starts the count again",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {1000, kPass, S::kWait, P::kTakeOut},
      {2750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {4000, kPass, S::kWait, P::kTakeOut},
      {6000, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {7000, kPass, S::kWait, P::kTakeOut},
      {8750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {10000, kPass, S::kWait, P::kTakeOut},
      {11750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit}}},
    {"a failure among fast units starts the count again",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {1000, kPass, S::kWait, P::kTakeOut},
      {2750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {4000, kFail, S::kWait, P::kTakeOut},
      {5750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {7000, kPass, S::kWait, P::kTakeOut},
      {8750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {10000, kPass, S::kWait, P::kTakeOut},
      {11750, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit}}},
    {"a device gone at each first handshake is opened ever more seldom",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kLost, S::kWait, P::kGone},
      {509, kNothing, S::kWait, P::kGone},
      {510, kOpenOk, S::kProbe, P::kGone},
      {520, kLost, S::kWait, P::kGone},
      {1519, kNothing, S::kWait, P::kGone},
      {1520, kOpenOk, S::kProbe, P::kGone},
      {1530, kLost, S::kWait, P::kGone},
      {3529, kNothing, S::kWait, P::kGone},
      {3530, kOpenOk, S::kProbe, P::kGone},
      {3540, kLost, S::kWait, P::kGone},
      {7539, kNothing, S::kWait, P::kGone},
      {7540, kOpenOk, S::kProbe, P::kGone},
      {7550, kLost, S::kWait, P::kGone},
      {11549, kNothing, S::kWait, P::kGone},
      {11550, kNothing, S::kOpen, P::kGone}}},
    {"a device that stays is opened again at the usual pause",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kLost, S::kWait, P::kGone},
      {510, kOpenOk, S::kProbe, P::kGone},
      {520, kLost, S::kWait, P::kGone},
      {1520, kOpenOk, S::kProbe, P::kGone},
      {1530, kQuiet, S::kWait, P::kWaiting},
      {1780, kLost, S::kWait, P::kGone},
      {2280, kNothing, S::kOpen, P::kGone},
      {2280, kOpenOk, S::kProbe, P::kWaiting},
      {2290, kLost, S::kWait, P::kGone},
      {2790, kNothing, S::kOpen, P::kGone}}},
    {"an open that fails waits the usual pause",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kLost, S::kWait, P::kGone},
      {510, kOpenFails, S::kWait, P::kGone},
      {1010, kNothing, S::kOpen, P::kGone}}},
    {"a device that vanishes counts as quiet and is opened again by name",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kPass, S::kWait, P::kTakeOut},
      {5300, kLost, S::kWait, P::kGone},
      {5800, kNothing, S::kOpen, P::kGone},
      {5800, kOpenFails, S::kWait, P::kGone},
      {6300, kNothing, S::kOpen, P::kGone},
      {7000, kOpenOk, S::kProbe, P::kWaiting},
      {7010, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit}}},
    {"a device back within the gap still waits out the gap",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kFlashLost, S::kWait, P::kGone},
      {5500, kOpenOk, S::kProbe, P::kTakeOut},
      {5510, kAnswer, S::kWait, P::kTakeOut},
      {7100, kQuiet, S::kWait, P::kWaiting}}},
    {"handshakes keep their pace, answered or not",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {250, kQuiet, S::kWait, P::kWaiting},
      {499, kNothing, S::kWait, P::kWaiting},
      {500, kNothing, S::kProbe, P::kWaiting}}},
    {"the first stop while waiting ends the port",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {100, kDrain, S::kFinish, P::kFinished},
      {200, kAnswer, S::kFinish, P::kFinished}}},
    {"the first stop while flashing lets the unit finish, then ends",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {100, kDrain, S::kFlash, P::kFlashing},
      {5000, kPass, S::kFinish, P::kFinished}}},
    {"the first stop while the device is gone ends the port",
     {{0, kOpenFails, S::kWait, P::kGone}, {100, kDrain, S::kFinish, P::kFinished}}},
    {"the first stop while a unit is to be taken out ends the port",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {5000, kFail, S::kWait, P::kTakeOut},
      {5100, kDrain, S::kFinish, P::kFinished}}},
    {"a stop at once during a flash ends the port after it",
     {{0, kOpenOk, S::kProbe, P::kWaiting},
      {10, kAnswer, S::kFlash, P::kFlashing, V::kNewUnit},
      {100, kStop, S::kFinish, P::kFinished},
      {400, kStopped, S::kFinish, P::kFinished}}},
    {"a stop at once while waiting ends the port",
     {{0, kOpenOk, S::kProbe, P::kWaiting}, {100, kStop, S::kFinish, P::kFinished}}},
};

std::string PhaseText(FixturePhase phase) { return PhaseName(phase); }

TEST(FixtureMachine, FollowsEachSequence) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        const StationClock::time_point start{};
        FixtureMachine machine(kTiming, start);
        for (const Moment& moment : sequence.moments) {
            SCOPED_TRACE("at " + std::to_string(moment.atMs) + " ms");
            const StationClock::time_point now = start + milliseconds(moment.atMs);
            ProbeVerdict verdict = ProbeVerdict::kNothingNew;
            switch (moment.what) {
            case kOpenOk:
                machine.Opened(true, now);
                break;
            case kOpenFails:
                machine.Opened(false, now);
                break;
            case kAnswer:
                verdict = machine.Probed(ProbeAnswer::kAnswered, now);
                break;
            case kRefusal:
                verdict = machine.Probed(ProbeAnswer::kRefused, now);
                break;
            case kQuiet:
                verdict = machine.Probed(ProbeAnswer::kQuiet, now);
                break;
            case kLost:
                verdict = machine.Probed(ProbeAnswer::kLost, now);
                break;
            case kPass:
                machine.Flashed(FlashEnd::kPassed, now);
                break;
            case kFail:
                machine.Flashed(FlashEnd::kFailed, now);
                break;
            case kFlashLost:
                machine.Flashed(FlashEnd::kLost, now);
                break;
            case kStopped:
                machine.Flashed(FlashEnd::kStopped, now);
                break;
            case kDrain:
                machine.Drain();
                break;
            case kStop:
                machine.Stop();
                break;
            case kNothing:
                break;
            }
            EXPECT_EQ(verdict, moment.verdict);
            EXPECT_EQ(machine.Decide(now).step, moment.step);
            EXPECT_EQ(PhaseText(machine.Phase(now)), PhaseText(moment.phase));
        }
    }
}

TEST(FixtureMachine, WaitsUntilTheNextHandshakeOrOpenIsDue) {
    const StationClock::time_point start{};
    FixtureMachine machine(kTiming, start);
    machine.Opened(false, start);
    EXPECT_EQ(machine.Decide(start).until, start + kTiming.reopenPause);
    machine.Opened(true, start + milliseconds(500));
    machine.Probed(ProbeAnswer::kQuiet, start + milliseconds(750));
    EXPECT_EQ(machine.Decide(start + milliseconds(800)).until, start + milliseconds(1000));
}

}  // namespace
}  // namespace korvalith::cli
