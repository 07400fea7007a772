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

const char* ReplyByteName(unsigned char byte) {
    switch (byte) {
    case STX:
        return "STX";
    case ACK:
        return "ACK";
    case NAK:
        return "NAK";
    case CONNECT_REPLY:
        return "CONNECT_REPLY";
    case CONFIG_DATA:
        return "CONFIG_DATA";
    default:
        return "?";
    }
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
    switch (result.command) {
    case CONNECT:
        return "CONNECT";
    case DISCONNECT:
        return "DISCONNECT";
    case CONFIG_UPLOAD:
        return "CONFIG_UPLOAD";
    case CONFIG_DATA:
        return "CONFIG_DATA";
    case CONFIG_RESTORE:
        return "CONFIG_RESTORE";
    case PROGRAM_WRITE:
        return "PROGRAM_WRITE packet " + std::to_string(result.packet) + " at " +
               Hex4(result.address);
    case SET_APP_VALID:
        return "SET_APP_VALID";
    case PMEM_DATA_ERASE:
        return "PMEM_DATA_ERASE";
    case JUMP:
        return "JUMP";
    default:
        return "a command";
    }
}

FailureReason ExplainFailure(const ExchangeResult& result) {
    const std::string command = CommandName(result);
    const std::string answer = HexBytes(result.answer.data(), result.answer.size());
    switch (result.stop) {
    case ExchangeStop::kNone:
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
