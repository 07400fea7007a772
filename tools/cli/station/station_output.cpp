/*
 * Gathers what the ports report and writes it out as JSON lines, plain lines or a live board. Tell
 * and Show change the shared state under mutex_, and Tell puts finished lines into queue_; neither
 * writes to a stream. Pump does the writing: it empties the queue, builds the board's lines under
 * the lock and prints after releasing it, so a slow terminal does not hold up a reporting port.
 * Pump and LeaveBoard use board_ outside the lock and so must not run at the same time.
 */
#include "tools/cli/station/station_output.h"

#include <utility>

#include "tools/cli/limits.h"

namespace korvalith::cli {

StationOutput::StationOutput(const Console& console, Forms forms, std::string file,
                             const std::vector<std::string>& ports)
    : console_(console), forms_(forms), started_(StationClock::now()) {
    state_.file = std::move(file);
    // The rows keep the order of `ports`; Tell and Show use a port's index there to find its row.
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
    // An event without a port, or with an index out of range, changes no row but is still written
    // out.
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
    // The counts are copied after the row's update and under the same lock, so a result includes
    // itself: the sixth pass reports 6 passed.
    if (event.kind == StationEventKind::kResult || event.kind == StationEventKind::kEnd) {
        event.counts = state_.counts;
    }

    // JSON wins when both forms are set, and it ignores `quiet`.
    if (forms_.json) {
        queue_.Put(OutputQueue::Stream::kOut, EventJsonLine(event));
    } else if (forms_.plain) {
        const bool told =
            !forms_.quiet || event.kind == StationEventKind::kResult ||
            event.kind == StationEventKind::kGone || event.kind == StationEventKind::kHalted ||
            event.kind == StationEventKind::kStopping || event.kind == StationEventKind::kEnd;
        if (told) queue_.Put(OutputQueue::Stream::kOut, EventPlainLine(event));
    }
    if (forms_.board && forms_.bell && event.kind == StationEventKind::kResult) ++bells_;
    changed_ = true;
}

void StationOutput::Stopping(const std::string& cause) {
    {
        std::lock_guard lock(mutex_);
        // Only the first cause is told. The lock ends with this block because Tell takes mutex_
        // itself.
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
    // A new phase is drawn at the next Pump; a new percentage alone waits for the regular redraw.
    if (row.phase != phase) changed_ = true;
    row.phase = phase;
    row.percent = percent;
}

void StationOutput::Error(const std::string& subject, const std::string& reason) {
    Above("korvalith-cli: " + Printable(subject) + ": " + Printable(reason));
    std::lock_guard lock(mutex_);
    // Kept unescaped, unlike the line shown above.
    console_.lastError = subject + ": " + reason;
}

void StationOutput::Above(const std::string& line) { queue_.Put(OutputQueue::Stream::kErr, line); }

void StationOutput::Pump() {
    OutputQueue::Taken taken = queue_.Take();
    if (taken.dropped > 0) {
        // Lines the queue had to drop are reported after those that were kept.
        taken.lines.push_back({OutputQueue::Stream::kErr, DroppedLinesNotice(taken.dropped)});
    }
    int bells = 0;
    std::optional<std::vector<std::string>> lines;
    const StationClock::time_point at = StationClock::now();
    {
        std::lock_guard lock(mutex_);
        bells = std::exchange(bells_, 0);
        // The regular redraw keeps the units per hour and the percentages moving when no event
        // comes.
        const bool due = at - lastDraw_ >= std::chrono::milliseconds(kStationBoardRedrawMs);
        if (board_ && (changed_ || due)) {
            changed_ = false;
            state_.running = at - started_;
            // One column short of the width: a full line would wrap on some
            // terminals.
            lines = BoardLines(state_, forms_.columns - 1, true);
        }
    }
    // Queued lines go out before the new frame: WriteAbove puts the old board back below each, and
    // Draw then replaces it once.
    for (const OutputQueue::Line& line : taken.lines) {
        if (line.to == OutputQueue::Stream::kOut) {
            console_.out << line.text << '\n' << std::flush;
        } else if (board_) {
            board_->WriteAbove(line.text);
        } else {
            console_.err << line.text << '\n' << std::flush;
        }
    }
    if (bells > 0) console_.err << '\a' << std::flush;
    if (lines) {
        lastDraw_ = at;
        board_->Draw(*lines);
    }
}

void StationOutput::LeaveBoard() {
    {
        std::lock_guard lock(mutex_);
        // Forces one last frame, so the board left on the terminal shows the final state. Once
        // board_ is reset, later error lines go straight to the error stream.
        changed_ = true;
    }
    Pump();
    if (board_) board_->Leave();
    board_.reset();
}

StationCounts StationOutput::Counts() const {
    std::lock_guard lock(mutex_);
    return state_.counts;
}

}  // namespace korvalith::cli
