#include "line/database/attempt_insert.h"

#include <algorithm>

#include "line/database/limits.h"

namespace korvalith::line {

InsertResult InsertAttempts(DatabaseConnection& db, const std::vector<AttemptColumn>& columns,
                            const std::vector<AttemptRow>& rows) {
    InsertResult inserted;
    const auto invalid = [&inserted](std::string why) {
        inserted.result = {DatabaseOutcome::kInvalid, std::move(why), {}};
        return inserted;
    };
    if (columns.empty()) return invalid("the attempts have no columns");
    for (const auto& column : columns) {
        if (!IsPlainSqlName(column.name))
            return invalid("column \"" + column.name + "\" is no plain SQL name");
    }
    for (const auto& row : rows) {
        if (row.size() != columns.size())
            return invalid("an attempt has " + std::to_string(row.size()) + " values for " +
                           std::to_string(columns.size()) + " columns");
    }
    const std::size_t perStatement =
        std::min(kMaxAttemptsPerStatement, kMaxStatementParameters / columns.size());
    if (perStatement == 0)
        return invalid("the attempts have more columns than a statement carries");

    std::string head = "INSERT INTO " + std::string(kAttemptsTable) + " (";
    for (std::size_t c = 0; c < columns.size(); ++c)
        head += (c > 0 ? ", \"" : "\"") + columns[c].name + "\"";
    head += ") VALUES ";
    for (std::size_t first = 0; first < rows.size(); first += perStatement) {
        const std::size_t last = std::min(rows.size(), first + perStatement);
        std::string sql = head;
        QueryValues values;
        values.reserve((last - first) * columns.size());
        for (std::size_t r = first; r < last; ++r) {
            sql += r > first ? ", (" : "(";
            for (std::size_t c = 0; c < columns.size(); ++c) {
                values.push_back(rows[r][c]);
                sql += (c > 0 ? ", $" : "$") + std::to_string(values.size());
            }
            sql += ")";
        }
        // An attempt already there was sent before: it stays as it was stored.
        sql += " ON CONFLICT (id) DO NOTHING";
        const QueryAnswer answer = db.Query(sql, values);
        if (!answer.result.Done()) {
            inserted.result = answer.result;
            return inserted;
        }
        inserted.added += static_cast<std::size_t>(answer.changedRows);
    }
    return inserted;
}

}  // namespace korvalith::line
