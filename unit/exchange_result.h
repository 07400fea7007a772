#pragma once

#include <cstdint>
#include <vector>

#include "link/port_device.h"

namespace korvalith {

// Where a protocol operation stopped, below the 1/0 the window is given.
enum class ExchangeStop {
    kNone,         // the operation did its part
    kWriteFailed,  // a byte of the command did not go out; `io` says why
    kNoAnswer,     // an awaited reply byte did not come; `io` says timed out or lost
    kWrongAnswer,  // a reply byte came, but not the one expected
    kNotRun,       // the operation never ran: a result made by default
};

// The command under way when an operation stopped (or the last one it sent),
// what it awaited and what came. Command-line front ends explain failures from
// it; the window reads only Ok().
struct ExchangeResult {
    ExchangeStop stop = ExchangeStop::kNone;
    IoOutcome io = IoOutcome::kDone;     // of the failed write or read
    unsigned char command = 0;           // the command byte: protocol::CONNECT, CONFIG_UPLOAD, ...
    int packet = 0;                      // PROGRAM_WRITE: its number, from 1
    std::uint16_t address = 0;           // PROGRAM_WRITE: its address
    std::vector<std::uint8_t> expected;  // the answer the command awaits; empty: none
    std::vector<std::uint8_t> answer;    // the bytes that came after the command

    bool Ok() const { return stop == ExchangeStop::kNone; }

    // A result that no operation filled in: no success.
    static ExchangeResult NotRun() {
        ExchangeResult result;
        result.stop = ExchangeStop::kNotRun;
        return result;
    }
};

}  // namespace korvalith
