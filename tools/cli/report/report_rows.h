#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/cli/report/log_summary.h"

namespace korvalith::cli {

// The summary's tables in the order every form of the report shows them.

// By host, then port.
std::vector<const StationFigures*> StationRows(const LogSummary& summary);
// Most attempts first, then by file and digest.
std::vector<const FirmwareFigures*> FirmwareRows(const LogSummary& summary);

// Attempts by result over consecutive spans of time, empty spans included,
// from the first record's span to the last one's.
struct TimeSpanRow {
    line::UtcMillis start = 0;
    ResultCounts results{};
};
struct TimeSpans {
    std::int64_t hours = 1;  // each span's length
    std::vector<TimeSpanRow> rows;
};
// Spans of the summary's bucket width, or wider (a whole multiple of it) so
// that there are at most `maxRows`.
TimeSpans PerHourRows(const LogSummary& summary, std::size_t maxRows);

}  // namespace korvalith::cli
