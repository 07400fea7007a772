#pragma once

#include <string>

#include "unit/exchange_result.h"

namespace korvalith::cli {

// Why a protocol operation failed, as one line, and which exit code that is:
// a missing or wrong answer is the unit's fault; a write that failed, or a
// device that went away, the port's.
struct FailureReason {
    int exitCode;
    std::string text;
};
FailureReason ExplainFailure(const ExchangeResult& result);

// "CONNECT", "PROGRAM_WRITE packet 3 at 0x0040", ...
std::string CommandName(const ExchangeResult& result);

}  // namespace korvalith::cli
