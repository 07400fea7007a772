// The line's record in the database: one table of attempts, a row per flash
// attempt keyed by its UUID `id`, with a typed column per field so that a
// factory's own tools can query it; and a table holding the schema's version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "line/database/database_connection.h"
#include "line/database/database_result.h"
#include "line/record/attempt_fields.h"

namespace korvalith::line {

// The version of the tables this tool writes. A database whose version is
// newer is refused: its attempts may need columns this tool does not fill.
inline constexpr int kRecordSchemaVersion = 1;
inline constexpr std::string_view kAttemptsTable = "attempts";
inline constexpr std::string_view kSchemaVersionTable = "record_schema";

// A column of the attempts table, as the record's field table gives it
// (AttemptColumns): a plain SQL name (kept as written, "exitCode" included),
// its SQL type ("uuid", "timestamptz", "double precision") and whether it may
// be NULL. The column named "id" is the primary key.
using AttemptColumn = FieldColumn;

struct SchemaResult {
    DatabaseResult result;
    // The schema's version found (after CreateRecordSchema: as it is now);
    // 0 when the database holds none.
    int version = 0;
    // True when this call created the tables.
    bool created = false;
};

// A letter or '_', then letters, digits or '_', at most 63 of them: a name
// that needs no quoting beyond keeping its case.
bool IsPlainSqlName(std::string_view name);

// Creates the tables when the database holds none, in one transaction that a
// second caller waits for; a database at this version is left as it is; one
// at a newer version is refused, naming both versions.
SchemaResult CreateRecordSchema(DatabaseConnection& db, const std::vector<AttemptColumn>& columns);

// Reads the schema's version, as a station does before it sends (it may not
// create tables): refused when there is none or it is newer than this tool's.
SchemaResult CheckRecordSchema(DatabaseConnection& db);

// The statements that let the station's login role `role` (a plain SQL name)
// add attempts and read them and the version, and nothing more: no update,
// no delete, no change to the tables. Empty when `role` is no plain name.
std::vector<std::string> StationRoleStatements(const std::string& role);

}  // namespace korvalith::line
