#include "tools/cli/exchange_trace.h"

#include <cstdio>
#include <string>

#include "tools/cli/exit_codes.h"
#include "tools/cli/text_encoding.h"
#include "unit/protocol_bytes.h"

namespace korvalith::cli {

using namespace protocol;

ExchangeTrace::ExchangeTrace(std::ostream* verbose) : verbose_(verbose) {}

ExchangeTrace::~ExchangeTrace() { FlushVerbose(); }

void ExchangeTrace::BytesWritten(const unsigned char* bytes, int n) {
    if (!answer_.empty()) {
        sent_.clear();
        answer_.clear();
    }
    sent_.insert(sent_.end(), bytes, bytes + n);
    lastActivity_ = std::chrono::steady_clock::now();
    if (n >= 2 && bytes[0] == STX && bytes[1] == PROGRAM_WRITE) {
        ++packets_;
        if (n >= 5) words_ += bytes[4] / 2;
    }
    lineBytes_ += static_cast<std::uint64_t>(n);
    Print(Direction::Out, bytes, n);
}

void ExchangeTrace::BytesRead(const unsigned char* bytes, int n) {
    answer_.insert(answer_.end(), bytes, bytes + n);
    lastActivity_ = std::chrono::steady_clock::now();
    lineBytes_ += static_cast<std::uint64_t>(n);
    Print(Direction::In, bytes, n);
}

void ExchangeTrace::Begin() {
    sent_.clear();
    answer_.clear();
    packets_ = 0;
    words_ = 0;
    lastActivity_ = std::chrono::steady_clock::now();
}

void ExchangeTrace::Print(Direction direction, const unsigned char* bytes, int n) {
    if (!verbose_) return;
    if (direction != printing_) {
        FlushVerbose();
        heldLine_ = direction == Direction::Out ? ">" : "<";
        printing_ = direction;
    }
    heldLine_ += ' ' + HexBytes(bytes, static_cast<std::size_t>(n));
}

void ExchangeTrace::FlushVerbose() {
    if (!verbose_ || printing_ == Direction::None) return;
    *verbose_ << heldLine_ + '\n' << std::flush;
    heldLine_.clear();
    printing_ = Direction::None;
}

namespace {

// A read of a live device waits 250 ms for a byte that does not come; one
// that gives up much sooner found the device gone (unplugged, hung up).
constexpr auto kShortestTimeOut = std::chrono::milliseconds(200);

struct CommandShape {
    std::string name;
    std::size_t length = 0;           // bytes the whole command takes
    std::vector<std::uint8_t> reply;  // what the unit must answer; empty: nothing
    std::string replyName;
};

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// What the PC was sending, read from its first bytes.
CommandShape ShapeOf(const std::vector<std::uint8_t>& sent, int packetNumber) {
    const std::vector<std::uint8_t> stxAck{STX, ACK};
    if (sent[0] == STX && sent.size() >= 2) {
        switch (sent[1]) {
        case CONNECT:
            return {"CONNECT", 2, {STX, CONNECT_REPLY}, "STX CONNECT_REPLY"};
        case PROGRAM_WRITE: {
            std::string name = "PROGRAM_WRITE packet " + std::to_string(packetNumber);
            if (sent.size() >= 4) name += " at " + Hex4((sent[2] << 8) | sent[3]);
            const std::size_t length =
                sent.size() >= 5 ? kPacketHeaderSize + std::size_t{sent[4]} : kPacketHeaderSize;
            return {name, length, stxAck, "STX ACK"};
        }
        case SET_APP_VALID:
            return {"SET_APP_VALID", 4, stxAck, "STX ACK"};
        case PMEM_DATA_ERASE:
            return {"PMEM_DATA_ERASE", 2, stxAck, "STX ACK"};
        case JUMP:
            return {"JUMP", 2, stxAck, "STX ACK"};
        default:
            break;
        }
    }
    switch (sent[0]) {
    case CONFIG_UPLOAD:
        return {"CONFIG_UPLOAD", 1, {CONFIG_DATA}, "CONFIG_DATA"};
    case CONFIG_RESTORE:
        return {"CONFIG_RESTORE", 1, {CONFIG_DATA}, "CONFIG_DATA"};
    case CONFIG_DATA:
        return {"CONFIG_DATA", 1 + 29, {}, ""};
    case DISCONNECT:
        return {"DISCONNECT", 1, {}, ""};
    default:
        break;
    }
    // A command cut off after its STX.
    return {"a command", sent.size() + 1, {}, ""};
}

}  // namespace

FailureReason ExplainFailure(const ExchangeTrace& trace,
                             std::chrono::steady_clock::time_point now) {
    const auto& sent = trace.Sent();
    const auto& answer = trace.Answer();
    if (sent.empty()) return {kExitPort, "writing to the device failed"};

    const CommandShape shape = ShapeOf(sent, trace.PacketsSent());
    if (sent.size() < shape.length || shape.reply.empty()) {
        return {kExitPort, "writing to the device failed during " + shape.name};
    }
    const std::string expected =
        shape.replyName + " (" + HexBytes(shape.reply.data(), shape.reply.size()) + ")";
    const std::size_t compared = std::min(answer.size(), shape.reply.size());
    if (!std::equal(answer.begin(), answer.begin() + compared, shape.reply.begin())) {
        return {kExitUnit, "wrong answer from the unit after " + shape.name + ": got " +
                               HexBytes(answer.data(), answer.size()) + ", expected " + expected};
    }
    if (answer.size() < shape.reply.size()) {
        if (now - trace.LastActivity() < kShortestTimeOut) {
            return {kExitPort, "the device failed while the answer to " + shape.name +
                                   " was awaited (unplugged or hung up)"};
        }
        if (answer.empty()) {
            return {kExitUnit,
                    "no answer from the unit after " + shape.name + ": expected " + expected};
        }
        return {kExitUnit, "the unit's answer after " + shape.name + " stopped after " +
                               HexBytes(answer.data(), answer.size()) + ": expected " + expected};
    }
    // The answer was right, so what failed was the write of the next command.
    return {kExitPort, "writing to the device failed after " + shape.name};
}

}  // namespace korvalith::cli
