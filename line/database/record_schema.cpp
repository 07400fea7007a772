/*
 * Keeps the record's tables in step with this tool through one number, the highest version in the
 * version table. Creating runs in one transaction: an advisory lock first, then the version read,
 * and only where there is no version yet the attempts table and its version row. Checking reads
 * the same number and judges it by the same bounds, without changing anything. Column names, their
 * types and the role cannot travel as statement values, so they are written into the SQL text
 * after a check of their characters.
 */
#include "line/database/record_schema.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace korvalith::line {
namespace {

// Names one transaction lock among the applications sharing the database.
constexpr std::string_view kSchemaLockKey = "5407013127041925673";
constexpr std::size_t kMaxSqlNameBytes = 63;  // the server's own bound on a name

// Double quotes keep the name's case. A quote inside the name is not doubled, so callers pass only
// names that IsPlainSqlName has accepted.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The type goes into CREATE TABLE unquoted, so its characters are limited: "numeric(10,2)" and
// "text[]" pass, a quote or a semicolon does not. Whether such a type exists is left to the
// server.
bool IsSqlType(std::string_view type) {
    if (type.empty() || type.size() > kMaxSqlNameBytes) return false;
    for (char c : type) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && std::string_view(" _(),[]").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

DatabaseResult Invalid(std::string reason) {
    return {DatabaseOutcome::kInvalid, std::move(reason), {}};
}

// Gives the first problem in words, or an empty text when there is none; an empty list fails for
// want of id.
std::string ColumnsProblem(const std::vector<AttemptColumn>& columns) {
    bool hasId = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& column = columns[i];
        if (!IsPlainSqlName(column.name))
            return "column \"" + column.name + "\" is no plain SQL name";
        if (!IsSqlType(column.sqlType))
            return "column " + column.name + "'s type \"" + column.sqlType + "\" is no SQL type";
        // Names are compared with their case, as the quoted SQL keeps it: "Lot" and "lot" are two
        // columns.
        for (std::size_t j = 0; j < i; ++j)
            if (columns[j].name == column.name) return "column " + column.name + " is listed twice";
        hasId = hasId || column.name == "id";
    }
    if (!hasId) return "the attempts have no column id";
    return {};
}

// The version row's value: 0 for none, -1 for a value that is no version.
int VersionIn(const QueryAnswer& answer) {
    // max() over an empty table answers one row holding NULL, so the last test is what finds a
    // version table without a version.
    if (answer.rows.empty() || answer.rows.front().empty() || !answer.rows.front().front())
        return 0;
    const std::string& text = *answer.rows.front().front();
    int version = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    // The whole text must be a number from 1 up: "1" gives 1, while "1x" stops short of its end
    // and "0" is too low, so both give -1.
    if (error != std::errc() || end != text.data() + text.size() || version < 1) return -1;
    return version;
}

SchemaResult RefusedVersion(int version) {
    SchemaResult refused;
    refused.version = version;
    refused.result.outcome = DatabaseOutcome::kRefused;
    refused.result.reason =
        version < 0
            ? "the database's " + std::string(kSchemaVersionTable) +
                  " table holds no version this tool can read"
            : "the database's record schema is version " + std::to_string(version) +
                  ", newer than this tool's version " + std::to_string(kRecordSchemaVersion);
    return refused;
}

std::string SelectVersion() {
    return "SELECT max(version) FROM " + std::string(kSchemaVersionTable);
}

}  // namespace

bool IsPlainSqlName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSqlNameBytes) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

SchemaResult CreateRecordSchema(DatabaseConnection& db, const std::vector<AttemptColumn>& columns) {
    SchemaResult schema;
    if (const std::string problem = ColumnsProblem(columns); !problem.empty()) {
        schema.result = Invalid(problem);
        return schema;
    }
    // Whatever goes wrong inside the transaction leaves the database as it was.
    const auto undone = [&db](DatabaseResult why) {
        // A dropped connection has no session to roll back in. The ROLLBACK's own answer is
        // ignored, so that `why` stays the reason reported.
        if (db.Connected()) db.Query("ROLLBACK");
        SchemaResult failed;
        failed.result = std::move(why);
        return failed;
    };
    using Statement = std::pair<std::string, QueryValues>;
    // The lock comes before the version table is touched and is held until COMMIT or ROLLBACK: a
    // second caller waits here, then reads the version the first one committed.
    const std::vector<Statement> opening = {
        {"BEGIN", {}},
        {"SELECT pg_advisory_xact_lock($1::bigint)", {std::string(kSchemaLockKey)}},
        {"CREATE TABLE IF NOT EXISTS " + std::string(kSchemaVersionTable) +
             " (version integer NOT NULL)",
         {}},
    };
    for (const auto& [sql, values] : opening) {
        QueryAnswer step = db.Query(sql, values);
        if (!step.result.Done()) return undone(step.result);
    }
    QueryAnswer found = db.Query(SelectVersion());
    if (!found.result.Done()) return undone(found.result);
    const int version = VersionIn(found);
    if (version < 0 || version > kRecordSchemaVersion) {
        // Releases the lock and takes back a version table made just above; the answer to the
        // caller is the refusal, not this result.
        undone({});
        return RefusedVersion(version);
    }
    if (version == kRecordSchemaVersion) {
        // Nothing to do: the transaction ends without a change.
        if (QueryAnswer end = db.Query("ROLLBACK"); !end.result.Done()) return undone(end.result);
        schema.version = version;
        return schema;
    }
    // With kRecordSchemaVersion at 1, only version 0 gets this far. There is no IF NOT EXISTS, so
    // an attempts table already present fails the statement and everything is rolled back.
    std::string create = "CREATE TABLE " + std::string(kAttemptsTable) + " (";
    for (const auto& column : columns) {
        create += Quoted(column.name) + " " + column.sqlType;
        // AttemptColumns gives id as a column that may be NULL, because a log line may lack it; as
        // the primary key it needs a value.
        if (column.notNull || column.name == "id") create += " NOT NULL";
        create += ", ";
    }
    create += "PRIMARY KEY (id))";
    const std::string record =
        "INSERT INTO " + std::string(kSchemaVersionTable) + " (version) VALUES ($1::integer)";
    // The version row commits together with the table, so no other session sees one without the
    // other.
    const std::vector<Statement> creation = {
        {create, {}},
        {record, {std::to_string(kRecordSchemaVersion)}},
        {"COMMIT", {}},
    };
    for (const auto& [sql, values] : creation) {
        QueryAnswer step = db.Query(sql, values);
        if (!step.result.Done()) return undone(step.result);
    }
    schema.version = kRecordSchemaVersion;
    schema.created = true;
    return schema;
}

SchemaResult CheckRecordSchema(DatabaseConnection& db) {
    SchemaResult schema;
    QueryAnswer found = db.Query(SelectVersion());
    // Where the version table does not exist the SELECT itself fails, and the server's refusal is
    // handed on; the text further down is for a version table without a row.
    if (!found.result.Done()) {
        schema.result = found.result;
        return schema;
    }
    const int version = VersionIn(found);
    if (version < 0 || version > kRecordSchemaVersion) return RefusedVersion(version);
    if (version == 0) {
        schema.result = {DatabaseOutcome::kRefused,
                         "the database holds no record schema: it is created first, by a role "
                         "that may create tables",
                         {}};
        return schema;
    }
    schema.version = version;
    return schema;
}

std::vector<std::string> StationRoleStatements(const std::string& role) {
    if (!IsPlainSqlName(role)) return {};
    const std::string to = " TO " + Quoted(role);
    // Adding and reading only: the grants give no UPDATE, DELETE or TRUNCATE,
    // and a role that owns no table may not alter or drop one.
    return {
        "GRANT SELECT, INSERT ON " + std::string(kAttemptsTable) + to,
        "GRANT SELECT ON " + std::string(kSchemaVersionTable) + to,
        "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public" + to,
    };
}

}  // namespace korvalith::line
