#include "tools/cli/exchange_trace.h"

#include "tools/cli/text_encoding.h"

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
        *verbose_ << (direction == Direction::Out ? ">" : "<");
        printing_ = direction;
    }
    *verbose_ << ' ' << HexBytes(bytes, static_cast<std::size_t>(n));
}

void ExchangeTrace::FlushVerbose() {
    if (!verbose_ || printing_ == Direction::None) return;
    *verbose_ << '\n' << std::flush;
    printing_ = Direction::None;
}

}  // namespace korvalith::cli
