#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "link/link.h"
#include "tools/cli/output/console.h"

namespace korvalith::cli {

// Watches every byte on the link: prints them for --verbose ("> " PC to unit,
// "< " unit to PC, a line per turn of the conversation) and counts them for
// the progress bar's rate. A turn is held back until it ends and
// then written whole, so that no other line can land in the middle of it.
class ExchangeTrace final : public LinkObserver, public HeldLine {
public:
    explicit ExchangeTrace(std::ostream* verbose);  // nullptr: quiet
    ~ExchangeTrace() override;
    ExchangeTrace(const ExchangeTrace&) = delete;
    ExchangeTrace& operator=(const ExchangeTrace&) = delete;

    void BytesWritten(const unsigned char* bytes, int n) override;
    void BytesRead(const unsigned char* bytes, int n) override;

    // Writes the turn held back, if any (before anything else is written).
    void FlushVerbose();
    void PutOut() override { FlushVerbose(); }

    // Every byte that crossed the line, both ways.
    std::uint64_t LineBytes() const { return lineBytes_; }

private:
    enum class Direction { None, Out, In };
    void Print(Direction direction, const unsigned char* bytes, int n);

    std::ostream* verbose_;
    Direction printing_ = Direction::None;
    std::string heldLine_;
    std::uint64_t lineBytes_ = 0;
};

}  // namespace korvalith::cli
