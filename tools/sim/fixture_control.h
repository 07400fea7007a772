#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tools/sim/fixture_script.h"
#include "tools/sim/line_pacer.h"
#include "tools/sim/virtual_unit.h"

namespace korvalith::sim {

enum class FixtureAction {
    kPutIn,           // `unit` goes on the fixture: a fresh one answers from now on
    kTakeOut,         // `unit` comes off: nothing answers
    kBootLoaderBack,  // `unit`'s application gave way to its boot loader (it reset)
    kVanish,          // the device goes for `vanishFor`: the line closes
    kLineBack,        // a new line comes up, the fixture empty
    kFinished,        // the last unit is out: the fixture stays empty
};

struct FixtureEvent {
    FixtureAction action;
    std::size_t unit = 0;  // the script's index, for kPutIn, kTakeOut and kBootLoaderBack
    std::chrono::milliseconds vanishFor{0};
    Clock::time_point due;  // when it was due; later events count from here

    bool operator==(const FixtureEvent&) const = default;
};

// What the fixture does when: it puts the script's units in and takes them
// out, makes the device vanish and come back, and brings a unit's boot loader
// back after its application has run (jump=silent:MS). No line and no clock of its
// own: it is told the time and the unit's exchanges, and says what is due.
class FixtureControl {
public:
    FixtureControl(std::vector<FixtureUnit> units, Clock::time_point start);

    // When the next event falls due, unless an exchange must come first.
    std::optional<Clock::time_point> NextDue() const;
    // The next event due by `now`, once; ask again until nothing comes.
    std::optional<FixtureEvent> Poll(Clock::time_point now);
    // An exchange of the unit on the fixture, made at `at`.
    void Exchanged(const Exchange& exchange, Clock::time_point at);

    const FixtureUnit& Unit(std::size_t index) const { return units_[index]; }
    std::size_t UnitCount() const { return units_.size(); }

private:
    enum class State { kEmpty, kIn, kOut, kVanished, kFinished };

    std::vector<FixtureUnit> units_;
    State state_ = State::kEmpty;
    std::size_t next_ = 0;  // the next unit to put in, or the one in
    Clock::time_point since_;
    std::optional<Clock::time_point> takeOutAt_;
    std::optional<Clock::time_point> backAt_;  // the unit in resets into its boot loader
};

}  // namespace korvalith::sim
