#include "tools/cli/report/log_to_summary.h"

#include "tools/cli/report/log_line_reader.h"
#include "tools/cli/report/log_record.h"

namespace korvalith::cli {
namespace {

bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

bool ReadLog(std::istream& in, const std::string& name, const ReportWindow& window,
             LogSummary& summary, const std::function<bool()>& stopped) {
    const std::size_t maxLine = summary.Limits().maxLine;
    LogLineReader reader(in, maxLine);
    LogLineReader::Line line;
    LogRecord record;
    std::string reason;
    while (reader.Next(line)) {
        // Some 40 ms of reading between looks.
        if (stopped && line.number % 4096 == 0 && stopped()) break;
        if (line.tooLong) {
            summary.AddNotRecord(name, line.number, LineKind::kTooLong,
                                 "longer than " + std::to_string(maxLine) + " bytes");
            continue;
        }
        if (Blank(line.text)) continue;
        const LineKind kind = ParseLogRecord(line.text, record, reason);
        if (kind != LineKind::kRecord) {
            summary.AddNotRecord(name, line.number, kind, reason);
        } else if (!window.Holds(record.time)) {
            summary.AddOutsideWindow();
        } else {
            summary.AddRecord(record);
        }
    }
    return !reader.Failed();
}

}  // namespace korvalith::cli
