#include "tools/cli/report/text_report.h"

#include <algorithm>

#include "tools/cli/output/text_encoding.h"
#include "tools/cli/report/figure_text.h"
#include "tools/cli/report/report_rows.h"
#include "unit/line_time.h"

namespace korvalith::cli {
namespace {

// Hour rows a terminal lists one by one; a longer span is summed up.
constexpr std::size_t kListedHours = 48;

// Columns of text, each as wide as its widest cell (counted in characters,
// not bytes), the numbers' columns aligned right.
class Table {
public:
    explicit Table(std::vector<bool> rightAligned) : right_(std::move(rightAligned)) {}

    void Row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

    void Print(std::ostream& out) const {
        std::vector<std::size_t> widths(right_.size(), 0);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
                widths[c] = std::max(widths[c], Width(row[c]));
            }
        }
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
                const std::string pad(widths[c] - Width(row[c]), ' ');
                line += "  ";
                line += right_[c] ? pad + row[c] : row[c] + pad;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out << line << '\n';
        }
    }

private:
    static std::size_t Width(const std::string& text) {
        return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    }

    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintSources(const LogSummary& s, const std::vector<std::string>& logs,
                  const ReportWindow& window, std::ostream& out) {
    out << "Flash report: " << Plural(logs.size(), "log", "logs") << ", "
        << Plural(s.Attempts(), "attempt", "attempts");
    if (s.Attempts() > 0) {
        out << " from " << line::FormatUtcTime(s.FirstTime()) << " to "
            << line::FormatUtcTime(s.LastTime()) << " UTC";
    }
    out << '\n';
    if (window.since || window.until) {
        out << "Time span:";
        if (window.since) out << " from " << line::FormatUtcTime(*window.since);
        if (window.until) out << " until " << line::FormatUtcTime(*window.until);
        out << " UTC; " << Plural(s.OutsideWindow(), "record", "records") << " outside it\n";
    }
    if (s.NotRecords() == 0) return;
    out << "Lines that are not records: " << s.NotRecords() << " (" << s.NotJson() << " not JSON, "
        << s.NotRecordLines() << " not a flash record, " << s.TooLong() << " too long)\n";
    for (const NamedLine& line : s.NamedLines()) {
        out << "  " << Printable(line.file) << ':' << line.line << ": " << line.reason << '\n';
    }
    if (s.NotRecords() > s.NamedLines().size()) {
        out << "  and " << s.NotRecords() - s.NamedLines().size() << " more\n";
    }
}

void PrintResults(const LogSummary& s, std::ostream& out) {
    const ResultCounts& results = s.Results();
    out << "\nResults: " << results[kDoneResult] << " of " << s.Attempts() << " done ("
        << ShareText(results[kDoneResult], s.Attempts()) << ")\n";
    Table table({false, true});
    for (std::size_t k = 0; k < kResultKinds; ++k) {
        if (k == kOtherResult && results[k] == 0) continue;
        table.Row({kResultNames[k], std::to_string(results[k])});
    }
    table.Print(out);
}

std::string FailureText(const ResultCounts& results) {
    const ResultKind most = MostFrequentFailure(results);
    if (most == kDoneResult) return "-";
    return std::string(kResultNames[most]) + " (" + std::to_string(results[most]) + ")";
}

void PrintStations(const LogSummary& s, std::ostream& out) {
    out << "\nBy host and port:\n";
    Table table({false, false, true, true, false, true, false});
    table.Row({"HOST", "PORT", "ATTEMPTS", "FAILED", "MOST FREQUENT FAILURE", "TIME/LINE", ""});
    auto row = [&](const std::string& host, const std::string& port, const StationFigures& f) {
        const bool timed = f.lineRatio.Count() > 0;
        const double median = timed ? f.lineRatio.Quantile(0.5) : 0;
        table.Row({host, port, std::to_string(Total(f.results)),
                   std::to_string(Failures(f.results)), FailureText(f.results),
                   timed ? RatioText(median) : "-", timed ? SlowPortNote(median) : ""});
    };
    for (const StationFigures* f : StationRows(s)) row(Printable(f->host), Printable(f->port), *f);
    if (s.Stations().OthersSeen()) row("(others)", "", s.Stations().Others());
    table.Print(out);
    if (s.Stations().OthersSeen()) {
        out << "  (others): hosts and ports past the first " << s.Stations().MaxKeys()
            << ", together\n";
    }
}

void PrintFirmware(const LogSummary& s, std::ostream& out) {
    out << "\nBy firmware:\n";
    Table table({false, false, true, true});
    table.Row({"FILE", "SHA-256", "ATTEMPTS", "DONE"});
    for (const FirmwareFigures* f : FirmwareRows(s)) {
        table.Row({Printable(f->file), Printable(ShortDigest(f->sha256)),
                   std::to_string(Total(f->results)), std::to_string(f->results[kDoneResult])});
    }
    if (s.Firmware().OthersSeen()) {
        const FirmwareFigures& f = s.Firmware().Others();
        table.Row({"(others)", "", std::to_string(Total(f.results)),
                   std::to_string(f.results[kDoneResult])});
    }
    table.Print(out);
    if (s.Firmware().OthersSeen()) {
        out << "  (others): firmware past the first " << s.Firmware().MaxKeys() << ", together\n";
    }
}

void PrintDownloadTime(const LogSummary& s, std::ostream& out) {
    const QuantileHistogram& seconds = s.DownloadSeconds();
    out << "\nDownload time of " << Plural(seconds.Count(), "done attempt", "done attempts");
    if (seconds.Count() == 0) {
        out << '\n';
        return;
    }
    out << ": median " << SecondsText(seconds.Quantile(0.5)) << ", p90 "
        << SecondsText(seconds.Quantile(0.9)) << ", max " << SecondsText(seconds.Max()) << '\n';
    const QuantileHistogram& line = s.LineSeconds();
    out << "  line limit at " << kLineBaud << " baud: ";
    if (line.Max() - line.Min() <= line.Min() * line.RelativeError()) {
        out << SecondsText(line.Max()) << '\n';
    } else {
        out << "median " << SecondsText(line.Quantile(0.5)) << " (" << SecondsText(line.Min())
            << " to " << SecondsText(line.Max()) << " by image)\n";
    }
    const QuantileHistogram& ratio = s.LineRatio();
    out << "  time against the line limit: median " << RatioText(ratio.Quantile(0.5)) << ", p90 "
        << RatioText(ratio.Quantile(0.9)) << ", max " << RatioText(ratio.Max()) << '\n';
}

std::string ResultsInWords(const ResultCounts& results) {
    std::string text;
    for (std::size_t k = 0; k < kResultKinds; ++k) {
        if (results[k] == 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(kResultNames[k]) + " " +
                std::to_string(results[k]);
    }
    return text;
}

void PrintPerHour(const LogSummary& s, std::ostream& out) {
    const TimeSpans spans = PerHourRows(s, kListedHours);
    if (spans.rows.empty()) return;
    if (spans.hours == 1) {
        out << "\nAttempts per hour (UTC):\n";
        Table table({false, true, false});
        for (const TimeSpanRow& row : spans.rows) {
            table.Row({line::FormatUtcTime(row.start, false), std::to_string(Total(row.results)),
                       ResultsInWords(row.results)});
        }
        table.Print(out);
        return;
    }
    // Too many hours to list: the busiest and the average.
    const auto& buckets = s.PerHour().Buckets();
    std::uint64_t busiest = 0;
    std::int64_t when = 0;
    for (const auto& [bucket, counts] : buckets) {
        if (Total(counts) > busiest) {
            busiest = Total(counts);
            when = bucket;
        }
    }
    const std::int64_t width = s.PerHour().Hours();
    const double hours =
        static_cast<double>(s.LastTime() - s.FirstTime()) / HourCounts::kMillisPerHour;
    char average[32];
    std::snprintf(average, sizeof average, "%.1f",
                  static_cast<double>(s.Attempts()) / std::max(hours, 1.0));
    out << "\nAttempts per hour (UTC): " << average << " on average over "
        << static_cast<long long>(hours + 0.5) << " hours; the busiest "
        << (width == 1 ? std::string("hour") : std::to_string(width) + " hours") << " from "
        << line::FormatUtcTime(s.PerHour().StartOf(when), false) << ": " << busiest << '\n';
}

}  // namespace

void PrintTextReport(const LogSummary& summary, const std::vector<std::string>& logs,
                     const ReportWindow& window, std::ostream& out) {
    PrintSources(summary, logs, window, out);
    if (summary.Attempts() == 0) {
        out << "\nNo attempts.\n" << std::flush;
        return;
    }
    PrintResults(summary, out);
    PrintStations(summary, out);
    PrintFirmware(summary, out);
    PrintDownloadTime(summary, out);
    PrintPerHour(summary, out);
    out << std::flush;
}

}  // namespace korvalith::cli
