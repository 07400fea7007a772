/*
 * Plays a fixture script against the running loop: Act takes due events one by one from the
 * controller, changes which unit or line the loop sees, then sends the bytes a flooding unit owes.
 * NextAct gives the moment Act is next wanted, and Exchanged passes what happened on the line to
 * the controller. The stage owns the unit, the line and the link while the loop gets plain
 * pointers, so on leaving, a unit or line is withdrawn from the loop before it is destroyed.
 */
#include "tools/sim/fixture_stage.h"

#include <algorithm>

namespace korvalith::sim {

FixtureStage::FixtureStage(std::vector<FixtureUnit> units, Versions versions,
                           std::unique_ptr<PtyLine> line, std::string linkPath,
                           std::unique_ptr<LineLink> link, Clock::time_point start, Log log)
    : control_(std::move(units), start),
      versions_(versions),
      line_(std::move(line)),
      linkPath_(std::move(linkPath)),
      link_(std::move(link)),
      log_(std::move(log)) {}

namespace {

// A flood goes out in batches this far apart.
constexpr std::chrono::milliseconds kFloodBatch{20};

}  // namespace

// The earlier of the controller's next event and the next flood batch; nothing when neither is
// waiting.
std::optional<Clock::time_point> FixtureStage::NextAct() const {
    const auto due = control_.NextDue();
    if (floodNext_ && (!due || *floodNext_ < *due)) return floodNext_;
    return due;
}

// Works out the total owed since floodFrom_ and sends only the shortfall, so late calls and
// rounding lose no bytes. At 1920 bytes a second, 20 ms owes 38 (38.4 cut down), 40 ms owes 76 and
// 60 ms owes 115: batches of 38, 38 and 39.
void FixtureStage::Flood(Clock::time_point now, SimLoop& loop) {
    if (!floodNext_ || now < *floodNext_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - floodFrom_);
    const unsigned long long owed =
        static_cast<unsigned long long>(elapsed.count()) * floodRate_ / 1'000'000;
    if (owed > flooded_) loop.Emit(static_cast<std::size_t>(owed - flooded_), 0x00, now);
    flooded_ = std::max(flooded_, owed);
    floodNext_ = now + kFloodBatch;
}

bool FixtureStage::Act(Clock::time_point now, SimLoop& loop) {
    while (const auto event = control_.Poll(now)) {
        const std::string number = std::to_string(event->unit + 1);
        switch (event->action) {
        case FixtureAction::kPutIn: {
            const FixtureUnit& script = control_.Unit(event->unit);
            FixturePart part;
            part.silentAfterJump = script.silentAfterJump;
            if (script.out == OutWhen::kPacket) part.outAtPacket = script.outPacket;
            part.noise = script.noise;
            part.talk = script.talk;
            part.answersNothing = script.flood != 0 && script.talk.empty();
            unit_ = std::make_unique<VirtualUnit>(script.versions.value_or(versions_), script.fault,
                                                  DefaultRecord(), std::move(part));
            loop.SetUnit(unit_.get());
            log_("fixture: unit " + number + " put in");
            floodNext_.reset();
            if (script.flood != 0) {
                // Counted from when the event was due, not from when it was handled, so the bytes
                // of a late wake-up are still sent.
                floodFrom_ = event->due;
                floodRate_ = script.flood;
                flooded_ = 0;
                floodNext_ = event->due;
            }
            break;
        }
        case FixtureAction::kTakeOut:
            loop.SetUnit(nullptr);
            unit_.reset();
            floodNext_.reset();
            log_("fixture: unit " + number + " taken out");
            break;
        case FixtureAction::kBootLoaderBack:
            if (unit_) unit_->BackToBootLoader();
            log_("fixture: unit " + number + " is back in its boot loader");
            break;
        case FixtureAction::kVanish:
            // Said before it is done, and the link goes first: a PC that
            // finds the device lost finds both done.
            log_("fixture: the line vanishes for " + std::to_string(event->vanishFor.count()) +
                 " ms");
            link_.reset();
            loop.SetLine(nullptr, now);
            line_.reset();
            break;
        case FixtureAction::kLineBack:
            if (!LineBack(now, loop)) return false;
            break;
        case FixtureAction::kFinished:
            log_("fixture: the last unit is out; the fixture stays empty");
            break;
        }
    }
    // After the events, so a unit put in just now can start its flood in this call and one taken
    // out sends nothing more.
    Flood(now, loop);
    return true;
}

// Opens the new line and link in locals and hands them over only when all that is needed is there;
// on failure line_ and link_ stay untouched and failure_ tells why.
bool FixtureStage::LineBack(Clock::time_point now, SimLoop& loop) {
    std::string error;
    auto line = PtyLine::Open(error);
    std::unique_ptr<LineLink> link;
    if (line && !linkPath_.empty()) link = LineLink::Make(linkPath_, line->SlavePath(), error);
    if (!line || (!linkPath_.empty() && !link)) {
        failure_ = "the line did not come back: " + error;
        return false;
    }
    line_ = std::move(line);
    link_ = std::move(link);
    loop.SetLine(line_.get(), now);
    log_("fixture: the line is back at " + line_->SlavePath());
    return true;
}

}  // namespace korvalith::sim
