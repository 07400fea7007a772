#include "tools/sim/fixture_stage.h"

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

bool FixtureStage::Act(Clock::time_point now, SimLoop& loop) {
    while (const auto event = control_.Poll(now)) {
        const std::string number = std::to_string(event->unit + 1);
        switch (event->action) {
        case FixtureAction::kPutIn: {
            const FixtureUnit& script = control_.Unit(event->unit);
            FixturePart part;
            part.silentAfterJump = script.silentAfterJump;
            if (script.out == OutWhen::kPacket) part.outAtPacket = script.outPacket;
            unit_ = std::make_unique<VirtualUnit>(script.versions.value_or(versions_), script.fault,
                                                  DefaultRecord(), part);
            loop.SetUnit(unit_.get());
            log_("fixture: unit " + number + " put in");
            break;
        }
        case FixtureAction::kTakeOut:
            loop.SetUnit(nullptr);
            unit_.reset();
            log_("fixture: unit " + number + " taken out");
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
    return true;
}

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
