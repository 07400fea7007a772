#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "line/record/utc_time.h"

namespace korvalith::line {

// One attempt to flash one unit, as flash and station append it to --log
// and as the line keeps it. Its fields, their keys and kinds are those of
// AttemptFields() (line/record/attempt_fields.h); an optional one is absent
// where a log from before it lacks it, or where it was not given.
struct AttemptRecord {
    UtcMillis time = 0;
    std::string host;
    std::string port;
    std::optional<std::string> byId;
    std::optional<std::string> bootLoaderVersion;   // none when no unit answered
    std::optional<std::string> applicationVersion;  // likewise
    std::string file;
    std::string sha256;
    std::uint64_t wordsSent = 0;
    std::uint64_t packetsSent = 0;
    std::string result;  // "done", "port", "unit", "file", "stopped", ...
    std::int64_t exitCode = 0;
    double seconds = 0;
    std::optional<std::string> id;
    std::optional<std::string> station;
    std::optional<std::string> operatorName;  // the "operator" field
    std::optional<std::string> lot;

    bool operator==(const AttemptRecord&) const = default;
};

// The record as its JSON object, keys in the table's order. A nullable field
// that is absent is null; any other absent field is left out.
nlohmann::ordered_json AttemptJson(const AttemptRecord& record);

// The record as one --log line, without its line end. Text that is not UTF-8
// goes out with U+FFFD in its place.
std::string AttemptLine(const AttemptRecord& record);

enum class LineKind {
    kRecord,
    kTooLong,    // longer than kMaxRecordLineBytes: not read
    kNotJson,    // torn, cut short, or no JSON at all
    kNotRecord,  // JSON, but not a record as this tool writes it
};

// Reads one line (without its line end), from anywhere. For a line that is not
// a record, `reason` says why: "not JSON", "no \"result\"", "\"seconds\" is
// not a number of seconds", "\"id\" is not a UUID", ... Never throws but for
// want of memory; the line is read without building a document. Keys that are
// no field of the record may hold anything, objects and arrays too; a field's
// value is checked as its kind wants.
LineKind ParseAttemptRecord(std::string_view line, AttemptRecord& record, std::string& reason);

}  // namespace korvalith::line
