#include "tools/cli/station/fixture_machine.h"

namespace korvalith::cli {

FixtureMachine::FixtureMachine(StationTiming timing, StationClock::time_point start)
    : timing_(timing), lastAnswer_(start - timing.quietGap), nextTry_(start) {}

bool FixtureMachine::QuietLongEnough(StationClock::time_point now) const {
    return now - lastAnswer_ >= timing_.quietGap;
}

FixtureNext FixtureMachine::Decide(StationClock::time_point now) const {
    if (stopped_) return {FixtureStep::kFinish, now};
    if (flashing_) return {FixtureStep::kFlash, now};
    if (draining_) return {FixtureStep::kFinish, now};
    if (now < nextTry_) return {FixtureStep::kWait, nextTry_};
    return {open_ ? FixtureStep::kProbe : FixtureStep::kOpen, now};
}

FixturePhase FixtureMachine::Phase(StationClock::time_point now) const {
    if (stopped_ || (draining_ && !flashing_)) return FixturePhase::kFinished;
    if (flashing_) return FixturePhase::kFlashing;
    if (!open_) return FixturePhase::kGone;
    return QuietLongEnough(now) ? FixturePhase::kWaiting : FixturePhase::kTakeOut;
}

void FixtureMachine::Opened(bool ok, StationClock::time_point now) {
    open_ = ok;
    // The first handshake follows the open at once.
    nextTry_ = ok ? now : now + timing_.reopenPause;
}

ProbeVerdict FixtureMachine::Probed(ProbeAnswer answer, StationClock::time_point now) {
    nextTry_ = now + timing_.probePause;
    switch (answer) {
    case ProbeAnswer::kQuiet:
        return ProbeVerdict::kNothingNew;
    case ProbeAnswer::kLost:
        // Absence counts as quiet, from the last answer on.
        open_ = false;
        nextTry_ = now + timing_.reopenPause;
        return ProbeVerdict::kNothingNew;
    case ProbeAnswer::kAnswered:
    case ProbeAnswer::kRefused:
        break;
    }
    const bool isNew = QuietLongEnough(now) && !draining_ && !stopped_;
    lastAnswer_ = now;
    if (!isNew) return ProbeVerdict::kNothingNew;
    if (answer == ProbeAnswer::kRefused) return ProbeVerdict::kNewRefused;
    flashing_ = true;
    return ProbeVerdict::kNewUnit;
}

void FixtureMachine::Flashed(FlashEnd end, StationClock::time_point now) {
    flashing_ = false;
    // The unit was on the fixture until now: the gap starts here.
    lastAnswer_ = now;
    nextTry_ = now + timing_.probePause;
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
