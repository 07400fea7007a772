// Sending attempts to the line's database. Each attempt is keyed by its id:
// one sent again (a station that lost the answer to a batch sends it again)
// is stored once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "line/database/database_connection.h"
#include "line/database/record_schema.h"

namespace korvalith::line {

// An attempt's values in text form, one per column in the columns' order;
// nullopt is SQL NULL. The server reads each as its column's type.
using AttemptRow = std::vector<std::optional<std::string>>;

struct InsertResult {
    DatabaseResult result;
    // Attempts stored by this call: the rest were there already. On a failure,
    // those stored by the statements that went through before it.
    std::size_t added = 0;
};

// Adds `rows`, at most kMaxAttemptsPerStatement to a statement. A failed
// statement ends the call; the statements before it stay done, and sending
// the whole batch again stores only what is missing.
InsertResult InsertAttempts(DatabaseConnection& db, const std::vector<AttemptColumn>& columns,
                            const std::vector<AttemptRow>& rows);

}  // namespace korvalith::line
