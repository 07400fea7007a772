#include "tools/cli/output/exchange_trace.h"

#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {

ExchangeTrace::ExchangeTrace(std::ostream* verbose) : verbose_(verbose) {}

ExchangeTrace::~ExchangeTrace() { FlushVerbose(); }

void ExchangeTrace::BytesWritten(const unsigned char* bytes, int n) {
    lineBytes_ += static_cast<std::uint64_t>(n);
    Print(Direction::Out, bytes, n);
}

void ExchangeTrace::BytesRead(const unsigned char* bytes, int n) {
    lineBytes_ += static_cast<std::uint64_t>(n);
    Print(Direction::In, bytes, n);
}

void ExchangeTrace::Print(Direction direction, const unsigned char* bytes, int n) {
    if (!verbose_) return;
    if (direction != printing_) {
        FlushVerbose();
        heldLine_.assign(1, direction == Direction::Out ? '>' : '<');
        printing_ = direction;
    }
    heldLine_ += ' ';
    heldLine_ += HexBytes(bytes, static_cast<std::size_t>(n));
}

void ExchangeTrace::FlushVerbose() {
    if (!verbose_ || printing_ == Direction::None) return;
    *verbose_ << heldLine_ + '\n' << std::flush;
    heldLine_.clear();
    printing_ = Direction::None;
}

}  // namespace korvalith::cli
