#include "tools/cli/report/html_report.h"

#include "tools/cli/output/text_encoding.h"
#include "tools/cli/report/figure_text.h"
#include "tools/cli/report/html_text.h"
#include "tools/cli/report/report_rows.h"
#include "tools/cli/report/svg_charts.h"
#include "unit/line_time.h"

namespace korvalith::cli {
namespace {

constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 14px; color: #222;
       margin: 24px auto; max-width: 1000px; padding: 0 16px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ccc; padding-bottom: 3px; }
p.sources { color: #555; margin: 0 0 16px; }
.figures { display: flex; flex-wrap: wrap; gap: 12px; }
.figure { border: 1px solid #ddd; border-radius: 4px; padding: 8px 14px; min-width: 120px; }
.figure .value { display: block; font-size: 22px; font-weight: bold; }
.figure .label { color: #555; }
table { border-collapse: collapse; margin: 6px 0; }
th, td { padding: 3px 10px; border-bottom: 1px solid #e4e4e4; text-align: left; vertical-align: top; }
th { background: #f3f3f3; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.text { word-break: break-all; }
code { font-size: 12px; }
.swatch { display: inline-block; width: 10px; height: 10px; margin-right: 6px; }
svg.chart { display: block; max-width: 100%; height: auto; margin: 8px 0; }
svg text { font-family: inherit; font-size: 11px; fill: #333; }
svg text.label { font-size: 12px; }
svg .axis { stroke: #888; stroke-width: 1; }
svg .grid { stroke: #e6e6e6; stroke-width: 1; }
svg .limit { stroke: #c8362c; stroke-width: 2; stroke-dasharray: 6 4; }
svg text.limit-label { fill: #c8362c; font-weight: bold; }
p.note { color: #555; font-size: 12px; }
footer { margin-top: 32px; color: #777; font-size: 12px; }
)";

// A text from a log or the command line, for the page: escaped as for a
// terminal, and isolated, so that right-to-left letters in it can't reorder
// the words around it.
std::string Html(const std::string& text) {
    return "<bdi>" + HtmlEscaped(Printable(text)) + "</bdi>";
}

std::string Cell(const std::string& html, const char* cssClass = nullptr) {
    return cssClass ? "<td class=\"" + std::string(cssClass) + "\">" + html + "</td>"
                    : "<td>" + html + "</td>";
}

std::string Count(std::uint64_t n) { return Cell(std::to_string(n), "n"); }

std::string Figure(const char* id, const std::string& value, const char* label) {
    return std::string("<div class=\"figure\"><span class=\"value\" id=\"") + id + "\">" + value +
           "</span><span class=\"label\">" + label + "</span></div>\n";
}

std::string Swatch(ResultKind result) {
    return std::string("<span class=\"swatch\" style=\"background:") + ResultColour(result) +
           "\"></span>";
}

std::string Sources(const LogSummary& s, const std::vector<std::string>& logs,
                    const ReportWindow& window) {
    std::string html = "<p class=\"sources\">";
    if (s.Attempts() > 0) {
        html += "From " + line::FormatUtcTime(s.FirstTime()) + " to " +
                line::FormatUtcTime(s.LastTime()) + " UTC. ";
    }
    html += "Logs: ";
    for (std::size_t i = 0; i < logs.size(); ++i) {
        html += (i ? ", " : "") + ("<code>" + Html(logs[i]) + "</code>");
    }
    html += ".";
    if (window.since || window.until) {
        html += " Time span:";
        if (window.since) html += " from " + line::FormatUtcTime(*window.since);
        if (window.until) html += " until " + line::FormatUtcTime(*window.until);
        html += " UTC; <span id=\"outside-time-span\">" + std::to_string(s.OutsideWindow()) +
                "</span> records outside it.";
    }
    return html + "</p>\n";
}

std::string Figures(const LogSummary& s) {
    const std::uint64_t done = s.Results()[kDoneResult];
    std::string html = "<div class=\"figures\">\n";
    html += Figure("attempts", std::to_string(s.Attempts()), "attempts");
    html += Figure("done-share", ShareText(done, s.Attempts()), "done");
    html += Figure("failures", std::to_string(s.Attempts() - done), "failed");
    const QuantileHistogram& seconds = s.DownloadSeconds();
    html += Figure("median-download",
                   seconds.Count() ? SecondsText(seconds.Quantile(0.5)) : std::string("-"),
                   "median download");
    html += Figure("not-records", std::to_string(s.NotRecords()), "lines not records");
    return html + "</div>\n";
}

std::string Results(const LogSummary& s) {
    std::string html =
        "<h2>Results</h2>\n<table id=\"results\">\n<tr><th>Result</th><th "
        "class=\"n\">Attempts</th><th class=\"n\">Share</th></tr>\n";
    for (std::size_t k = 0; k < kResultKinds; ++k) {
        const auto kind = static_cast<ResultKind>(k);
        if (kind == kOtherResult && s.Results()[k] == 0) continue;
        html += std::string("<tr><td>") + Swatch(kind) + kResultNames[k] + "</td>" +
                "<td class=\"n\" id=\"result-" + kResultNames[k] + "\">" +
                std::to_string(s.Results()[k]) + "</td>" +
                Cell(ShareText(s.Results()[k], s.Attempts()), "n") + "</tr>\n";
    }
    return html + "</table>\n";
}

std::string FailureText(const ResultCounts& results) {
    const ResultKind most = MostFrequentFailure(results);
    if (most == kDoneResult) return "-";
    return std::string(kResultNames[most]) + " (" + std::to_string(results[most]) + ")";
}

std::string Stations(const LogSummary& s) {
    std::string html = "<h2>By host and port</h2>\n" + FailuresByPortChart(s);
    html +=
        "<table id=\"stations\">\n<tr><th>Host</th><th>Port</th><th class=\"n\">Attempts</th>"
        "<th class=\"n\">Failed</th><th>Most frequent failure</th><th class=\"n\">Time / line "
        "limit</th><th>Likely cause</th></tr>\n";
    auto row = [&](const std::string& host, const std::string& port, const StationFigures& f) {
        html +=
            "<tr>" + Cell(host, "text") + Cell(port, "text") + Count(Total(f.results)) +
            Count(Failures(f.results)) + Cell(FailureText(f.results)) +
            Cell(f.lineRatio.Count() ? RatioText(f.lineRatio.Quantile(0.5)) : "-", "n") +
            Cell(f.lineRatio.Count() ? HtmlEscaped(SlowPortNote(f.lineRatio.Quantile(0.5))) : "") +
            "</tr>\n";
    };
    for (const StationFigures* f : StationRows(s)) row(Html(f->host), Html(f->port), *f);
    if (s.Stations().OthersSeen()) row("(others)", "", s.Stations().Others());
    html += "</table>\n";
    if (s.Stations().OthersSeen()) {
        html += "<p class=\"note\">(others): the hosts and ports past the first " +
                std::to_string(s.Stations().MaxKeys()) + ", together.</p>\n";
    }
    return html;
}

std::string Firmware(const LogSummary& s) {
    std::string html =
        "<h2>By firmware</h2>\n<table id=\"firmware\">\n<tr><th>File</th><th>SHA-256</th><th "
        "class=\"n\">Attempts</th><th class=\"n\">Done</th></tr>\n";
    for (const FirmwareFigures* f : FirmwareRows(s)) {
        html += "<tr>" + Cell(Html(f->file), "text") +
                Cell("<code>" + Html(f->sha256) + "</code>", "text") + Count(Total(f->results)) +
                Count(f->results[kDoneResult]) + "</tr>\n";
    }
    if (s.Firmware().OthersSeen()) {
        const FirmwareFigures& f = s.Firmware().Others();
        html += "<tr>" + Cell("(others)") + Cell("") + Count(Total(f.results)) +
                Count(f.results[kDoneResult]) + "</tr>\n";
    }
    html += "</table>\n";
    if (s.Firmware().OthersSeen()) {
        html += "<p class=\"note\">(others): the firmware past the first " +
                std::to_string(s.Firmware().MaxKeys()) + ", together.</p>\n";
    }
    return html;
}

std::string DownloadTime(const LogSummary& s) {
    const QuantileHistogram& seconds = s.DownloadSeconds();
    std::string html = "<h2>Download time</h2>\n" + DownloadTimeChart(s);
    if (seconds.Count() == 0) return html;
    const QuantileHistogram& line = s.LineSeconds();
    const QuantileHistogram& ratio = s.LineRatio();
    html +=
        "<table id=\"download-time\">\n<tr><th></th><th class=\"n\">Median</th><th "
        "class=\"n\">p90</th><th class=\"n\">Max</th></tr>\n";
    html += "<tr><td>Time of " + std::to_string(seconds.Count()) + " done attempts</td>" +
            "<td class=\"n\" id=\"download-median\">" + SecondsText(seconds.Quantile(0.5)) +
            "</td><td class=\"n\" id=\"download-p90\">" + SecondsText(seconds.Quantile(0.9)) +
            "</td><td class=\"n\" id=\"download-max\">" + SecondsText(seconds.Max()) +
            "</td></tr>\n";
    html += "<tr><td>Line limit at " + std::to_string(kLineBaud) + " baud</td>" +
            "<td class=\"n\" id=\"line-limit\">" + SecondsText(line.Quantile(0.5)) + "</td>" +
            Cell(SecondsText(line.Quantile(0.9)), "n") + Cell(SecondsText(line.Max()), "n") +
            "</tr>\n";
    html += "<tr><td>Time against the line limit</td>" + Cell(RatioText(ratio.Quantile(0.5)), "n") +
            Cell(RatioText(ratio.Quantile(0.9)), "n") + Cell(RatioText(ratio.Max()), "n") +
            "</tr>\n</table>\n";
    std::string accuracy = "exact";
    if (seconds.RelativeError() > 0) {
        char error[64];
        std::snprintf(error, sizeof error, "within %.1f %%", 100 * seconds.RelativeError());
        accuracy = error;
    }
    html +=
        "<p class=\"note\">The line limit is the time the bytes of the download need on the "
        "line (packets, answers and closing commands, one exchange at a time). Medians and "
        "p90 are " +
        accuracy + ".</p>\n";
    return html;
}

std::string Failures(const LogSummary& s) {
    const std::vector<FailureRow> rows = s.Failures().Rows();
    std::string html = "<h2>Failures</h2>\n";
    if (rows.empty()) return html + "<p>None.</p>\n";
    if (s.Failures().Seen() > rows.size()) {
        html += "<p class=\"note\">The latest " + std::to_string(rows.size()) + " of " +
                std::to_string(s.Failures().Seen()) + ".</p>\n";
    }
    html +=
        "<table id=\"failures-table\">\n<tr><th>Time (UTC)</th><th>Host</th><th>Port</th>"
        "<th>Result</th><th class=\"n\">Exit code</th></tr>\n";
    for (const FailureRow& f : rows) {
        html += "<tr>" + Cell(line::FormatUtcTime(f.time)) + Cell(Html(f.host), "text") +
                Cell(Html(f.port), "text") + Cell(Html(f.result)) +
                Cell(std::to_string(f.exitCode), "n") + "</tr>\n";
    }
    return html + "</table>\n";
}

std::string NotRecords(const LogSummary& s) {
    if (s.NotRecords() == 0) return "";
    std::string html = "<h2>Lines that are not records</h2>\n<p>" + std::to_string(s.NotJson()) +
                       " not JSON, " + std::to_string(s.NotRecordLines()) +
                       " not a flash record, " + std::to_string(s.TooLong()) +
                       " too long.</p>\n<table id=\"not-records-table\">\n<tr><th>File</th><th "
                       "class=\"n\">Line</th><th>Why</th></tr>\n";
    for (const NamedLine& line : s.NamedLines()) {
        html += "<tr>" + Cell(Html(line.file), "text") +
                Count(static_cast<std::uint64_t>(line.line)) + Cell(Html(line.reason)) + "</tr>\n";
    }
    html += "</table>\n";
    if (s.NotRecords() > s.NamedLines().size()) {
        html += "<p class=\"note\">And " + std::to_string(s.NotRecords() - s.NamedLines().size()) +
                " more.</p>\n";
    }
    return html;
}

}  // namespace

std::string HtmlReport(const LogSummary& s, const std::vector<std::string>& logs,
                       const ReportWindow& window) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\">\n<title>Flash report</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Flash report</h1>\n";
    html += Sources(s, logs, window);
    html += Figures(s);
    html += Results(s);
    html += "<h2>Attempts per hour</h2>\n" + PerHourChart(s);
    html += Stations(s);
    html += Firmware(s);
    html += DownloadTime(s);
    html += Failures(s);
    html += NotRecords(s);
    html += "<footer>Made by korvalith-cli report.</footer>\n</body>\n</html>\n";
    return html;
}

}  // namespace korvalith::cli
