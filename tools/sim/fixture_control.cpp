#include "tools/sim/fixture_control.h"

namespace korvalith::sim {

FixtureControl::FixtureControl(std::vector<FixtureUnit> units, Clock::time_point start)
    : units_(std::move(units)), since_(start) {}

std::optional<Clock::time_point> FixtureControl::NextDue() const {
    switch (state_) {
    case State::kEmpty:
        if (next_ == units_.size()) return since_;
        return since_ + units_[next_].after;
    case State::kIn:
        if (backAt_ && (!takeOutAt_ || *backAt_ < *takeOutAt_)) return backAt_;
        return takeOutAt_;
    case State::kOut:
        return since_;
    case State::kVanished:
        return since_ + *units_[next_ - 1].vanish;
    case State::kFinished:
        break;
    }
    return std::nullopt;
}

std::optional<FixtureEvent> FixtureControl::Poll(Clock::time_point now) {
    const auto due = NextDue();
    if (!due || now < *due) return std::nullopt;
    switch (state_) {
    case State::kEmpty:
        if (next_ == units_.size()) {
            state_ = State::kFinished;
            return FixtureEvent{FixtureAction::kFinished, 0, {}, *due};
        }
        state_ = State::kIn;
        since_ = *due;
        takeOutAt_.reset();
        backAt_.reset();
        if (units_[next_].out == OutWhen::kTime) takeOutAt_ = *due + units_[next_].outTime;
        return FixtureEvent{FixtureAction::kPutIn, next_, {}, *due};
    case State::kIn: {
        if (backAt_ && *due == *backAt_) {
            backAt_.reset();
            return FixtureEvent{FixtureAction::kBootLoaderBack, next_, {}, *due};
        }
        const std::size_t out = next_++;
        since_ = *due;
        state_ = units_[out].vanish ? State::kOut : State::kEmpty;
        return FixtureEvent{FixtureAction::kTakeOut, out, {}, *due};
    }
    case State::kOut:
        state_ = State::kVanished;
        return FixtureEvent{FixtureAction::kVanish, 0, *units_[next_ - 1].vanish, *due};
    case State::kVanished:
        state_ = State::kEmpty;
        since_ = *due;
        return FixtureEvent{FixtureAction::kLineBack, 0, {}, *due};
    case State::kFinished:
        break;
    }
    return std::nullopt;
}

void FixtureControl::Exchanged(const Exchange& exchange, Clock::time_point at) {
    if (state_ != State::kIn) return;
    const FixtureUnit& unit = units_[next_];
    // The moment is never before the unit went in, so that events stay in order.
    if (at < since_) at = since_;
    if (exchange.applicationRan && unit.backAfterJump) backAt_ = at + *unit.backAfterJump;
    if (exchange.takenOut && unit.out == OutWhen::kPacket) {
        if (!takeOutAt_ || at < *takeOutAt_) takeOutAt_ = at;
    } else if (exchange.sessionEnded && unit.out == OutWhen::kDone && !takeOutAt_) {
        takeOutAt_ = at + unit.hold;
    }
}

}  // namespace korvalith::sim
