#include "tools/cli/station/station_output.h"

#include "tools/cli/limits.h"

namespace korvalith::cli {

StationOutput::StationOutput(const Console& console, Forms forms, std::string file,
                             const std::vector<std::string>& ports)
    : console_(console), forms_(forms), started_(StationClock::now()) {
    state_.file = std::move(file);
    for (const std::string& port : ports) {
        BoardRow row;
        row.port = port;
        state_.rows.push_back(std::move(row));
    }
    if (forms_.board) board_.emplace(console_.err);
}

void StationOutput::Tell(std::optional<std::size_t> port, StationEvent event) {
    std::lock_guard lock(mutex_);
    event.time = std::chrono::system_clock::now();
    if (port && *port < state_.rows.size()) {
        BoardRow& row = state_.rows[*port];
        event.port = row.port;
        switch (event.kind) {
        case StationEventKind::kUnit:
            row.versions = event.versions;
            break;
        case StationEventKind::kResult:
            (event.passed ? state_.counts.passed : state_.counts.failed) += 1;
            row.last = event.passed ? LastResult::kPass : LastResult::kFail;
            row.failure = event.passed ? "" : event.reason;
            if (event.versions) row.versions = event.versions;
            break;
        case StationEventKind::kGone:
            row.absence = event.reason;
            break;
        case StationEventKind::kHalted:
            row.halt = event.reason;
            break;
        default:
            break;
        }
    }
    if (event.kind == StationEventKind::kStopping) state_.stopCause = event.cause;
    if (event.kind == StationEventKind::kResult || event.kind == StationEventKind::kEnd) {
        event.counts = state_.counts;
    }

    if (forms_.json) {
        console_.out << EventJsonLine(event) << '\n' << std::flush;
    } else if (forms_.plain) {
        const bool told =
            !forms_.quiet || event.kind == StationEventKind::kResult ||
            event.kind == StationEventKind::kGone || event.kind == StationEventKind::kHalted ||
            event.kind == StationEventKind::kStopping || event.kind == StationEventKind::kEnd;
        if (told) console_.out << EventPlainLine(event) << '\n' << std::flush;
    }
    if (board_ && forms_.bell && event.kind == StationEventKind::kResult) {
        console_.err << '\a' << std::flush;
    }
    Draw(true);
}

void StationOutput::Stopping(const std::string& cause) {
    {
        std::lock_guard lock(mutex_);
        if (stoppingTold_) return;
        stoppingTold_ = true;
    }
    StationEvent stopping(StationEventKind::kStopping);
    stopping.cause = cause;
    Tell(std::nullopt, std::move(stopping));
}

void StationOutput::Show(std::size_t port, FixturePhase phase, int percent) {
    std::lock_guard lock(mutex_);
    if (port >= state_.rows.size()) return;
    BoardRow& row = state_.rows[port];
    const bool changed = row.phase != phase;
    row.phase = phase;
    row.percent = percent;
    Draw(changed);
}

void StationOutput::Refresh() {
    std::lock_guard lock(mutex_);
    Draw(false);
}

void StationOutput::Error(const std::string& subject, const std::string& reason) {
    Above("korvalith-cli: " + Printable(subject) + ": " + Printable(reason));
    std::lock_guard lock(mutex_);
    console_.lastError = subject + ": " + reason;
}

void StationOutput::Above(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (board_) {
        board_->WriteAbove(line);
    } else {
        console_.err << line << '\n' << std::flush;
    }
}

void StationOutput::LeaveBoard() {
    std::lock_guard lock(mutex_);
    Draw(true);
    if (board_) board_->Leave();
    board_.reset();
}

StationCounts StationOutput::Counts() const {
    std::lock_guard lock(mutex_);
    return state_.counts;
}

void StationOutput::Draw(bool now) {
    if (!board_) return;
    const StationClock::time_point at = StationClock::now();
    if (!now && at - lastDraw_ < std::chrono::milliseconds(kStationBoardRedrawMs)) return;
    lastDraw_ = at;
    state_.running = at - started_;
    // One column short of the width: a full line would wrap on some terminals.
    board_->Draw(BoardLines(state_, forms_.columns - 1, true));
}

}  // namespace korvalith::cli
