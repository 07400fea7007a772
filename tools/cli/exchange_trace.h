#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "tools/cli/console.h"

namespace korvalith::cli {

// Watches every byte on the link: prints them for --verbose ("> " PC to unit,
// "< " unit to PC, a line per turn of the conversation) and keeps the last
// command and its answer, from which a failed exchange is explained. A turn is
// held back until it ends and then written whole, so that no other line can
// land in the middle of it.
class ExchangeTrace final : public LinkObserver, public HeldLine {
public:
    explicit ExchangeTrace(std::ostream* verbose);  // nullptr: quiet
    ~ExchangeTrace() override;
    ExchangeTrace(const ExchangeTrace&) = delete;
    ExchangeTrace& operator=(const ExchangeTrace&) = delete;

    void BytesWritten(const unsigned char* bytes, int n) override;
    void BytesRead(const unsigned char* bytes, int n) override;

    // Forgets the command and answer of earlier operations.
    void Begin();
    // Writes the turn held back, if any (before anything else is written).
    void FlushVerbose();
    void PutOut() override { FlushVerbose(); }

    // Bytes written since the last read: the command under way.
    const std::vector<std::uint8_t>& Sent() const { return sent_; }
    // Bytes read since that command.
    const std::vector<std::uint8_t>& Answer() const { return answer_; }
    // PROGRAM_WRITE packets written since Begin().
    int PacketsSent() const { return packets_; }
    // Program words those packets carried.
    int WordsSent() const { return words_; }
    // Every byte that crossed the line, both ways.
    std::uint64_t LineBytes() const { return lineBytes_; }
    // When the last byte crossed, either way (or Begin() was called).
    std::chrono::steady_clock::time_point LastActivity() const { return lastActivity_; }

private:
    enum class Direction { None, Out, In };
    void Print(Direction direction, const unsigned char* bytes, int n);

    std::ostream* verbose_;
    Direction printing_ = Direction::None;
    std::string heldLine_;
    std::vector<std::uint8_t> sent_;
    std::vector<std::uint8_t> answer_;
    int packets_ = 0;
    int words_ = 0;
    std::uint64_t lineBytes_ = 0;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
};

// Why a protocol operation gave 0, told from the trace, and which exit code
// that is: a missing or wrong answer is the unit's fault; a write that failed,
// or a read that failed without waiting out its time-out, the port's.
struct FailureReason {
    int exitCode;
    std::string text;
};
FailureReason ExplainFailure(const ExchangeTrace& trace, std::chrono::steady_clock::time_point now =
                                                             std::chrono::steady_clock::now());

}  // namespace korvalith::cli
