#include "tools/cli/output/exchange_trace.h"

#include "tools/cli/output/text_encoding.h"
#include "unit/protocol_bytes.h"

namespace korvalith::cli {

ExchangeTrace::ExchangeTrace(std::ostream* verbose) : verbose_(verbose) {}

ExchangeTrace::~ExchangeTrace() { FlushVerbose(); }

void ExchangeTrace::BytesWritten(const unsigned char* bytes, int n) {
    // A packet goes out in one write: STX, PROGRAM_WRITE, address, n, ...
    if (n >= 5 && bytes[0] == protocol::STX && bytes[1] == protocol::PROGRAM_WRITE) {
        ++packets_;
        words_ += bytes[4] / 2;
    }
    lineBytes_ += static_cast<std::uint64_t>(n);
    Print(Direction::Out, bytes, n);
}

void ExchangeTrace::BytesRead(const unsigned char* bytes, int n) {
    lineBytes_ += static_cast<std::uint64_t>(n);
    Print(Direction::In, bytes, n);
}

void ExchangeTrace::Begin() {
    packets_ = 0;
    words_ = 0;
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
