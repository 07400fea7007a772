#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/cli/report/utc_time.h"

namespace korvalith::cli {

// The fields of one --log line (flash: one unit, one attempt) that the
// report reads. Other fields are passed over.
struct LogRecord {
    UtcMillis time = 0;
    std::string host;
    std::string port;
    std::string file;
    std::string sha256;
    std::uint64_t wordsSent = 0;
    std::uint64_t packetsSent = 0;
    std::string result;  // "done", "port", "unit", "file", "stopped", ...
    std::int64_t exitCode = 0;
    double seconds = 0;
};

enum class LineKind {
    kRecord,
    kTooLong,    // longer than the reader's bound: not read
    kNotJson,    // torn, cut short, or no JSON at all
    kNotRecord,  // JSON, but not a flash record as this tool writes it
};

// Reads one line (without its line end). For a line that is not a record,
// `reason` says why: "not JSON", "no \"result\"", "\"seconds\" is not a
// number of seconds", ... Never throws but for want of memory; the line is
// read without building a document. Fields the report does not read may hold
// anything, objects and arrays too.
LineKind ParseLogRecord(std::string_view line, LogRecord& record, std::string& reason);

}  // namespace korvalith::cli
