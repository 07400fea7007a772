/*
 * Decides what one port's driver does next from flags and times alone: the caller carries out each
 * step and passes the time in. Decide and Phase only read the state; Opened, Probed and Flashed
 * change it once a step has been done. An answer runs from Probed through Answered to NewUnit, and
 * after kNewUnit Decide keeps returning kFlash until Flashed is called, unless a stop comes.
 */
#include "tools/cli/station/fixture_machine.h"

#include <algorithm>

namespace korvalith::cli {

// With lastAnswer_ exactly one quietGap before `start`, the >= in QuietLongEnough already holds at
// the first handshake.
FixtureMachine::FixtureMachine(StationTiming timing, StationClock::time_point start)
    : timing_(timing),
      lastAnswer_(start - timing.quietGap),
      nextTry_(start),
      flapPause_(timing.reopenPause) {}

bool FixtureMachine::QuietLongEnough(StationClock::time_point now) const {
    return now - lastAnswer_ >= timing_.quietGap;
}

FixtureNext FixtureMachine::Decide(StationClock::time_point now) const {
    // The order matters: a stop outranks a flash, and a flash outranks draining, so a drained port
    // still finishes its unit.
    if (stopped_) return {FixtureStep::kFinish, now};
    if (flashing_) return {FixtureStep::kFlash, now};
    if (draining_ || tooFast_) return {FixtureStep::kFinish, now};
    if (now < nextTry_) return {FixtureStep::kWait, nextTry_};
    return {open_ ? FixtureStep::kProbe : FixtureStep::kOpen, now};
}

FixturePhase FixtureMachine::Phase(StationClock::time_point now) const {
    if (stopped_ || ((draining_ || tooFast_) && !flashing_)) return FixturePhase::kFinished;
    if (flashing_) return FixturePhase::kFlashing;
    if (!open_ || (justOpened_ && flapped_)) return FixturePhase::kGone;
    return QuietLongEnough(now) ? FixturePhase::kWaiting : FixturePhase::kTakeOut;
}

void FixtureMachine::Opened(bool ok, StationClock::time_point now) {
    open_ = ok;
    justOpened_ = ok;
    // The first handshake follows the open at once.
    nextTry_ = ok ? now : now + timing_.reopenPause;
}

ProbeVerdict FixtureMachine::Probed(ProbeAnswer answer, StationClock::time_point now) {
    const bool firstSinceOpen = justOpened_;
    justOpened_ = false;
    nextTry_ = now + timing_.probePause;
    if (answer == ProbeAnswer::kLost) {
        // Absence counts as quiet, from the last answer on.
        open_ = false;
        refusals_ = 0;
        // With a reopenPause of 1 s and a maxReopenPause of 8 s, losses at the first handshake
        // after each open wait 1, 2, 4, 8 and 8 s.
        nextTry_ = now + (firstSinceOpen ? flapPause_ : timing_.reopenPause);
        if (firstSinceOpen) flapPause_ = std::min(flapPause_ * 2, timing_.maxReopenPause);
        flapped_ = firstSinceOpen;
        return ProbeVerdict::kNothingNew;
    }
    // The device stayed: the next time it goes, it is opened again as usual.
    flapPause_ = timing_.reopenPause;
    flapped_ = false;
    if (answer == ProbeAnswer::kQuiet) {
        refusals_ = 0;
        return ProbeVerdict::kNothingNew;
    }
    return Answered(answer, now);
}

ProbeVerdict FixtureMachine::Answered(ProbeAnswer answer, StationClock::time_point now) {
    // This must be worked out before lastAnswer_ moves below, or no answer would find the port
    // quiet.
    const bool waiting = QuietLongEnough(now) && !draining_ && !stopped_ && !tooFast_;
    if (answer == ProbeAnswer::kRefused) {
        // While a unit is awaited, a refusal or two leave the port quiet.
        if (waiting && ++refusals_ < kStationRefusalsInRow) return ProbeVerdict::kNothingNew;
        // Here the refusal counts as an answer and restarts the gap. The earlier ones returned
        // without touching lastAnswer_, so the port still counted as quiet.
        refusals_ = 0;
        lastAnswer_ = now;
        if (!waiting) return ProbeVerdict::kNothingNew;
        lastPass_.reset();
        fastUnits_ = 0;
        return ProbeVerdict::kNewRefused;
    }
    refusals_ = 0;
    lastAnswer_ = now;
    if (!waiting) return ProbeVerdict::kNothingNew;
    return NewUnit(now);
}

ProbeVerdict FixtureMachine::NewUnit(StationClock::time_point now) {
    if (lastPass_ && now - *lastPass_ < timing_.personSwap) {
        // Fast units below the limit are still flashed. At the limit flashing_ stays false, so
        // Decide turns to kFinish.
        if (++fastUnits_ >= kStationFastUnitsInRow) {
            tooFast_ = true;
            return ProbeVerdict::kTooFast;
        }
    } else {
        fastUnits_ = 0;
    }
    flashing_ = true;
    return ProbeVerdict::kNewUnit;
}

void FixtureMachine::Flashed(FlashEnd end, StationClock::time_point now) {
    flashing_ = false;
    // The unit was on the fixture until now: the gap starts here.
    lastAnswer_ = now;
    nextTry_ = now + timing_.probePause;
    if (end == FlashEnd::kPassed) {
        lastPass_ = now;
    } else {
        // Without a pass to measure from, the next unit can't count as too fast, so only an
        // unbroken run of passes builds up fastUnits_.
        lastPass_.reset();
        fastUnits_ = 0;
    }
    if (end == FlashEnd::kLost) {
        open_ = false;
        nextTry_ = now + timing_.reopenPause;
    }
    if (end == FlashEnd::kStopped) stopped_ = true;
}

const char* PhaseName(FixturePhase phase) {
    switch (phase) {
    case FixturePhase::kWaiting:
        return "waiting";
    case FixturePhase::kFlashing:
        return "flashing";
    case FixturePhase::kTakeOut:
        return "take out";
    case FixturePhase::kGone:
        return "no device";
    case FixturePhase::kFinished:
        return "stopped";
    }
    return "?";
}

}  // namespace korvalith::cli
