#include "tools/cli/output/failure_reason.h"

#include <cstdio>

#include "tools/cli/exit_codes.h"
#include "tools/cli/output/text_encoding.h"
#include "unit/protocol_bytes.h"

namespace korvalith::cli {
namespace {

using namespace protocol;

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The expected answers are the protocol's own bytes; "?" guards a byte it
// does not name.
const char* ReplyByteName(unsigned char byte) {
    const char* name = NameOf(byte);
    return name ? name : "?";
}

// "STX ACK (02 06)"
std::string ExpectedText(const ExchangeResult& result) {
    std::string names;
    for (unsigned char byte : result.expected) {
        if (!names.empty()) names += ' ';
        names += ReplyByteName(byte);
    }
    return names + " (" + HexBytes(result.expected.data(), result.expected.size()) + ")";
}

}  // namespace

std::string CommandName(const ExchangeResult& result) {
    const char* name = NameOf(result.command);
    if (!name) return "a command";
    if (result.command == PROGRAM_WRITE) {
        return std::string(name) + " packet " + std::to_string(result.packet) + " at " +
               Hex4(result.address);
    }
    return name;
}

FailureReason ExplainFailure(const ExchangeResult& result) {
    const std::string command = CommandName(result);
    const std::string answer = HexBytes(result.answer.data(), result.answer.size());
    switch (result.stop) {
    case ExchangeStop::kNone:
    case ExchangeStop::kNotRun:
        break;
    case ExchangeStop::kWriteFailed:
        if (result.io == IoOutcome::kTimedOut) {
            return {kExitPort, "writing to the device timed out during " + command};
        }
        return {kExitPort, "writing to the device failed during " + command};
    case ExchangeStop::kWrongAnswer:
        return {kExitUnit, "wrong answer from the unit after " + command + ": got " + answer +
                               ", expected " + ExpectedText(result)};
    case ExchangeStop::kNoAnswer:
        if (result.io == IoOutcome::kLost) {
            return {kExitPort, "the device failed while the answer to " + command +
                                   " was awaited (unplugged or hung up)"};
        }
        if (result.answer.empty()) {
            return {kExitUnit, "no answer from the unit after " + command + ": expected " +
                                   ExpectedText(result)};
        }
        return {kExitUnit, "the unit's answer after " + command + " stopped after " + answer +
                               ": expected " + ExpectedText(result)};
    }
    return {kExitInternal, "the operation reported a failure it did not name"};
}

}  // namespace korvalith::cli
