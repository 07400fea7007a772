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
      outBuffer_(shared, out, prefix_),
      errBuffer_(shared, err, prefix_),
      out_(&outBuffer_),
      err_(&errBuffer_) {}

UnitLines::LineBuffer::~LineBuffer() {
    if (!pending_.empty()) shared_.Write(to_, prefix_ + pending_);
}

UnitLines::LineBuffer::int_type UnitLines::LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Put(traits_type::to_char_type(c));
    return c;
}

std::streamsize UnitLines::LineBuffer::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
    return n;
}

void UnitLines::LineBuffer::Put(char c) {
    if (c != '\n') {
        pending_ += c;
        return;
    }
    shared_.Write(to_, prefix_ + pending_);
    pending_.clear();
}

}  // namespace korvalith::cli
