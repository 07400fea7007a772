// korvalith-cli's station/: the production station's parts that need no
// device: what one fixture's port does next, the events, the board.
#pragma once

#include <chrono>
#include <optional>

#include "tools/cli/limits.h"

namespace korvalith::cli {

using StationClock = std::chrono::steady_clock;

struct StationTiming {
    StationClock::duration quietGap;     // quiet this long before a new unit counts
    StationClock::duration probePause;   // after each handshake, before the next
    StationClock::duration reopenPause;  // between tries to open a missing device
    // The most a device that is gone at each first handshake waits between opens.
    StationClock::duration maxReopenPause = std::chrono::milliseconds(kStationMaxReopenPauseMs);
    // From a unit's pass to the next unit's answer, a person takes at least this.
    StationClock::duration personSwap = std::chrono::milliseconds(kStationPersonSwapMs);
};

// Where one fixture's port stands, as the board shows it.
enum class FixturePhase {
    kWaiting,   // ready: the next unit that answers is flashed
    kFlashing,  // a unit is being flashed
    kTakeOut,   // a result is out; the unit must leave (the port quiet) first
    kGone,      // the device is not there; waited for by its name
    kFinished,  // the station takes no more units on it
};

// What a handshake on the port came to.
enum class ProbeAnswer {
    kAnswered,  // the boot loader answered as it should: a session is open
    kRefused,   // something answered, but not the handshake's answer
    kQuiet,     // nothing came in time
    kLost,      // the device has gone
};

// What an answered handshake means.
enum class ProbeVerdict {
    kNothingNew,  // the unit that was served, or one not yet counted
    kNewUnit,     // a new unit: flash it now
    kNewRefused,  // a new unit that refused the handshake: a failed attempt
    // A new unit too soon after the last pass, once too often in a row: the
    // port takes no more units (a unit that comes back after JUMP, not a person).
    kTooFast,
};

// How a flash ended.
enum class FlashEnd {
    kPassed,
    kFailed,
    kLost,     // failed, and the device has gone with it
    kStopped,  // a stop at once cut it short
};

// What the port's driver does next.
enum class FixtureStep {
    kOpen,    // try to open the device
    kProbe,   // send the handshake
    kFlash,   // flash the unit that answered
    kWait,    // nothing until `until` (or a stop)
    kFinish,  // close the port; the port's run ends
};

struct FixtureNext {
    FixtureStep step;
    StationClock::time_point until;  // kWait only
};

// One fixture's port, without the device: its driver reports what the device
// did and asks what comes next. A unit counts as new only once the port has
// been quiet for the gap since the last answer (the device gone counts as
// quiet), so a unit left on the fixture is never flashed twice, and a failed
// one that keeps answering is not retried. At the start the port counts as
// quiet: a unit already on the fixture is flashed.
//
// A line is not always clean. A port waiting for a unit takes a refused
// handshake for a glitch until kStationRefusalsInRow come in a row: then it
// is a unit that refuses, one failed attempt, to be taken out as any other.
// A device gone again at the first handshake after each open is opened ever
// more seldom (up to maxReopenPause), and counts as gone until a handshake
// finds it there. New units that answer sooner after the
// last pass than a person swaps one, kStationFastUnitsInRow times in a row,
// end the port: they are a unit coming back, not new ones.
class FixtureMachine {
public:
    FixtureMachine(StationTiming timing, StationClock::time_point start);

    FixtureNext Decide(StationClock::time_point now) const;
    FixturePhase Phase(StationClock::time_point now) const;

    void Opened(bool ok, StationClock::time_point now);
    ProbeVerdict Probed(ProbeAnswer answer, StationClock::time_point now);
    void Flashed(FlashEnd end, StationClock::time_point now);

    // The first stop: units being flashed finish, no new one is taken.
    void Drain() { draining_ = true; }
    // The second: everything ends at once.
    void Stop() { stopped_ = true; }

private:
    bool QuietLongEnough(StationClock::time_point now) const;
    ProbeVerdict Answered(ProbeAnswer answer, StationClock::time_point now);
    // A new unit that answered: flashed, or the end of the port.
    ProbeVerdict NewUnit(StationClock::time_point now);

    StationTiming timing_;
    bool open_ = false;
    bool justOpened_ = false;  // no handshake since the open
    bool flapped_ = false;     // gone at the first handshake after its last open
    bool flashing_ = false;
    bool draining_ = false;
    bool stopped_ = false;
    bool tooFast_ = false;
    int refusals_ = 0;   // in a row, while waiting for a unit
    int fastUnits_ = 0;  // in a row, each too soon after the pass before
    StationClock::time_point lastAnswer_;
    StationClock::time_point nextTry_;
    std::optional<StationClock::time_point> lastPass_;  // when the last result was a pass
    StationClock::duration flapPause_;  // before the next open, if the device goes at once again
};

const char* PhaseName(FixturePhase phase);

}  // namespace korvalith::cli
