#include "tools/cli/report/report_rows.h"

#include <algorithm>
#include <tuple>

namespace korvalith::cli {

std::vector<const StationFigures*> StationRows(const LogSummary& summary) {
    std::vector<const StationFigures*> rows;
    for (const auto& [key, figures] : summary.Stations().Rows()) rows.push_back(&figures);
    std::sort(rows.begin(), rows.end(), [](const StationFigures* a, const StationFigures* b) {
        return std::tie(a->host, a->port) < std::tie(b->host, b->port);
    });
    return rows;
}

std::vector<const FirmwareFigures*> FirmwareRows(const LogSummary& summary) {
    std::vector<const FirmwareFigures*> rows;
    for (const auto& [key, figures] : summary.Firmware().Rows()) rows.push_back(&figures);
    std::sort(rows.begin(), rows.end(), [](const FirmwareFigures* a, const FirmwareFigures* b) {
        const std::uint64_t na = Total(a->results), nb = Total(b->results);
        return std::tie(nb, a->file, a->sha256) < std::tie(na, b->file, b->sha256);
    });
    return rows;
}

TimeSpans PerHourRows(const LogSummary& summary, std::size_t maxRows) {
    const HourCounts& hours = summary.PerHour();
    TimeSpans spans;
    spans.hours = hours.Hours();
    const auto& buckets = hours.Buckets();
    if (buckets.empty()) return spans;
    const std::int64_t first = buckets.begin()->first;
    const std::int64_t last = buckets.rbegin()->first;
    // Buckets per row, so that the rows from first to last fit.
    const auto span = static_cast<std::uint64_t>(last - first) + 1;
    const std::uint64_t rows = std::max<std::size_t>(maxRows, 1);
    auto per = static_cast<std::int64_t>((span + rows - 1) / rows);
    // Rows start at a multiple of their width, as the buckets do, which may
    // take one more.
    while (static_cast<std::uint64_t>(line::FloorDiv(last, per) - line::FloorDiv(first, per)) >=
           rows)
        ++per;
    spans.hours *= per;
    const std::int64_t firstRow = line::FloorDiv(first, per);
    const std::int64_t lastRow = line::FloorDiv(last, per);
    spans.rows.resize(static_cast<std::size_t>(lastRow - firstRow + 1));
    for (std::size_t i = 0; i < spans.rows.size(); ++i) {
        spans.rows[i].start =
            (firstRow + static_cast<std::int64_t>(i)) * spans.hours * HourCounts::kMillisPerHour;
    }
    for (const auto& [bucket, counts] : buckets) {
        TimeSpanRow& row =
            spans.rows[static_cast<std::size_t>(line::FloorDiv(bucket, per) - firstRow)];
        for (std::size_t k = 0; k < kResultKinds; ++k) row.results[k] += counts[k];
    }
    return spans;
}

}  // namespace korvalith::cli
