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
    EraseBoard();
    DrawBoard();
}

void SharedLines::Write(std::ostream& to, const std::string& line) {
    std::lock_guard lock(mutex_);
    EraseBoard();
    // The two streams may reach one terminal: what is written to one is
    // out before the other goes on.
    to << line << '\n' << std::flush;
    DrawBoard();
}

void SharedLines::LeaveBoard() {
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

void SharedLines::DrawBoard() {
    if (!board_) return;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        if (progress_[i].empty()) continue;
        err_ << labels_[i] << progress_[i] << "\033[K\n";
        ++drawnLines_;
    }
    err_ << std::flush;
}

UnitLines::UnitLines(SharedLines& shared, std::ostream& out, std::ostream& err, std::string prefix,
                     std::size_t progressLine)
    : shared_(shared),
      prefix_(std::move(prefix)),
      progressLine_(progressLine),
      outBuffer_([this, &out](const std::string& line) { shared_.Write(out, prefix_ + line); }),
      errBuffer_([this, &err](const std::string& line) { shared_.Write(err, prefix_ + line); }),
      out_(&outBuffer_),
      err_(&errBuffer_) {}

}  // namespace korvalith::cli
