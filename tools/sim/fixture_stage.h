#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/sim/fixture_control.h"
#include "tools/sim/pty_line.h"
#include "tools/sim/sim_loop.h"

namespace korvalith::sim {

// The fixture on the loop: puts a fresh unit on it for each unit of the
// script and takes it off, resets it into its boot loader, and makes the
// device vanish and come back, when the controller says; a unit that floods
// floods the line while it is in.
class FixtureStage final : public LoopDirector {
public:
    using Log = std::function<void(const std::string&)>;

    // Units without versions of their own get `versions`. The line and its
    // link (none without --link) are the stage's from now on: a vanish closes
    // them and makes new ones.
    FixtureStage(std::vector<FixtureUnit> units, Versions versions, std::unique_ptr<PtyLine> line,
                 std::string linkPath, std::unique_ptr<LineLink> link, Clock::time_point start,
                 Log log);

    // The line there is now; nullptr while the device has vanished.
    PtyLine* Line() const { return line_.get(); }
    // Why the stage could not go on, once Act has said false.
    const std::string& Failure() const { return failure_; }

    std::optional<Clock::time_point> NextAct() const override;
    bool Act(Clock::time_point now, SimLoop& loop) override;
    void Exchanged(const Exchange& exchange, Clock::time_point at) override {
        control_.Exchanged(exchange, at);
    }

private:
    bool LineBack(Clock::time_point now, SimLoop& loop);
    void Flood(Clock::time_point now, SimLoop& loop);

    FixtureControl control_;
    Versions versions_;
    std::unique_ptr<PtyLine> line_;
    std::string linkPath_;
    std::unique_ptr<LineLink> link_;
    std::unique_ptr<VirtualUnit> unit_;
    Log log_;
    std::string failure_;
    // A unit in that floods: since when, how much a second, how many so far,
    // and when the next bytes go.
    Clock::time_point floodFrom_;
    unsigned floodRate_ = 0;
    unsigned long long flooded_ = 0;
    std::optional<Clock::time_point> floodNext_;
};

}  // namespace korvalith::sim
