#include "tools/cli/output/unit_lines.h"

namespace korvalith::cli {

SharedLines::SharedLines(std::ostream& out, std::ostream& err, bool board)
    : out_(out), err_(err), board_(board) {}

std::size_t SharedLines::AddProgressLine(std::string label) {
    std::lock_guard lock(mutex_);
    labels_.push_back(std::move(label));
    progress_.emplace_back();
    return labels_.size() - 1;
}

void SharedLines::Show(std::size_t line, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!board_ || line >= progress_.size()) return;
    progress_[line] = text;
    changed_ = true;
}

void SharedLines::Write(OutputQueue::Stream to, const std::string& line) { queue_.Put(to, line); }

void SharedLines::Pump() {
    OutputQueue::Taken taken = queue_.Take();
    if (taken.dropped > 0) {
        taken.lines.push_back({OutputQueue::Stream::kErr, DroppedLinesNotice(taken.dropped)});
    }
    std::vector<std::string> progress;
    bool redraw = false;
    {
        std::lock_guard lock(mutex_);
        redraw = board_ && (changed_ || !taken.lines.empty());
        changed_ = false;
        if (redraw) progress = progress_;
    }
    if (redraw) EraseBoard();
    for (const OutputQueue::Line& line : taken.lines) {
        // The two streams may reach one terminal: what is written to one is
        // out before the other goes on.
        std::ostream& to = line.to == OutputQueue::Stream::kOut ? out_ : err_;
        to << line.text << '\n' << std::flush;
    }
    if (redraw) DrawBoard(progress);
}

void SharedLines::LeaveBoard() {
    Pump();
    std::lock_guard lock(mutex_);
    board_ = false;
    drawnLines_ = 0;
}

void SharedLines::EraseBoard() {
    if (drawnLines_ == 0) return;
    out_ << std::flush;
    // Up to the board's first line, then clear to the end of the screen.
    err_ << "\033[" << drawnLines_ << "A\r\033[J" << std::flush;
    drawnLines_ = 0;
}

void SharedLines::DrawBoard(const std::vector<std::string>& progress) {
    for (std::size_t i = 0; i < labels_.size() && i < progress.size(); ++i) {
        if (progress[i].empty()) continue;
        err_ << labels_[i] << progress[i] << "\033[K\n";
        ++drawnLines_;
    }
    err_ << std::flush;
}

UnitLines::UnitLines(SharedLines& shared, std::string prefix, std::size_t progressLine)
    : shared_(shared),
      prefix_(std::move(prefix)),
      progressLine_(progressLine),
      outBuffer_([this](const std::string& line) {
          shared_.Write(OutputQueue::Stream::kOut, prefix_ + line);
      }),
      errBuffer_([this](const std::string& line) {
          shared_.Write(OutputQueue::Stream::kErr, prefix_ + line);
      }),
      out_(&outBuffer_),
      err_(&errBuffer_) {}

}  // namespace korvalith::cli
