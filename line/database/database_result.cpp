/*
 * Turns an outcome into its fixed word, a string literal the caller need not free.
 */
#include "line/database/database_result.h"

namespace korvalith::line {

const char* OutcomeWord(DatabaseOutcome outcome) {
    switch (outcome) {
    case DatabaseOutcome::kDone:
        return "done";
    case DatabaseOutcome::kRefused:
        return "refused";
    case DatabaseOutcome::kUnreachable:
        return "unreachable";
    case DatabaseOutcome::kTimedOut:
        return "timed out";
    case DatabaseOutcome::kStopped:
        return "stopped";
    case DatabaseOutcome::kInvalid:
        return "invalid";
    }
    // Reached only by a value that is none of the enumerators above.
    return "unknown";
}

}  // namespace korvalith::line
