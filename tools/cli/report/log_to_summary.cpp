#include "tools/cli/report/log_to_summary.h"

#include "line/record/attempt_record.h"
#include "tools/cli/report/log_line_reader.h"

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
    line::AttemptRecord record;
    std::string reason;
    while (reader.Next(line)) {
        // Some 40 ms of reading between looks.
        if (stopped && line.number % 4096 == 0 && stopped()) break;
        if (line.tooLong) {
            summary.AddNotRecord(name, line.number, line::LineKind::kTooLong,
                                 "longer than " + std::to_string(maxLine) + " bytes");
            continue;
        }
        if (Blank(line.text)) continue;
        const line::LineKind kind = line::ParseAttemptRecord(line.text, record, reason);
        if (kind != line::LineKind::kRecord) {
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
