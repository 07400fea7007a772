#include "tools/cli/report/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/cli/output/text_encoding.h"
#include "tools/cli/report/figure_text.h"
#include "tools/cli/report/html_text.h"
#include "tools/cli/report/report_rows.h"

namespace korvalith::cli {
namespace {

constexpr std::size_t kChartHours = 168;  // bars of the per-hour chart at most
constexpr std::size_t kChartPorts = 15;   // rows of the failures chart at most
constexpr std::size_t kTimeBins = 30;     // bars of the download-time chart
constexpr std::size_t kLabelCharacters = 40;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Attribute(const char* name, double value) {
    return std::string(" ") + name + "=\"" + Number(value) + "\"";
}

// A step of 1, 2 or 5 times a power of ten that divides 0..top into about
// `ticks` parts.
double NiceStep(double top, int ticks) {
    if (top <= 0) return 1;
    const double rough = top / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough) return m * power;
    }
    return 10 * power;
}

std::string Open(const char* id, const char* label, double width, double height) {
    return std::string("<svg id=\"") + id + "\" class=\"chart\" role=\"img\" aria-label=\"" +
           label + "\"" + Attribute("width", width) + Attribute("height", height) +
           " viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">\n<title>" + label +
           "</title>\n";
}

std::string Text(double x, double y, const std::string& escaped, const char* anchor = "start",
                 const char* cssClass = "tick") {
    return "<text" + Attribute("x", x) + Attribute("y", y) + " text-anchor=\"" + anchor +
           "\" class=\"" + cssClass + "\">" + escaped + "</text>\n";
}

std::string Rect(double x, double y, double w, double h, const char* fill, const std::string& tip) {
    return "<rect" + Attribute("x", x) + Attribute("y", y) + Attribute("width", w) +
           Attribute("height", h) + " fill=\"" + fill + "\"><title>" + tip + "</title></rect>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* cssClass) {
    return "<line" + Attribute("x1", x1) + Attribute("y1", y1) + Attribute("x2", x2) +
           Attribute("y2", y2) + " class=\"" + cssClass + "\"/>\n";
}

std::string Empty(const char* id, const char* label, const char* message) {
    return Open(id, label, 760, 60) + Text(380, 35, message, "middle", "none") + "</svg>\n";
}

// A step for counts: a whole number.
double CountStep(double top) { return std::max(1.0, NiceStep(top, 5)); }

// The least multiple of the count step at or above `most`.
double CountTop(double most) {
    const double step = CountStep(std::max(most, 1.0));
    return step * std::max(1.0, std::ceil(most / step));
}

std::string CountText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// A vertical axis of counts from 0 to top, with its grid lines across the plot.
std::string CountAxis(double top, double left, double right, double plotTop, double bottom) {
    std::string svg;
    const double step = CountStep(top);
    for (double v = 0; v <= top + step / 2; v += step) {
        const double y = bottom - (bottom - plotTop) * v / top;
        svg += Line(left, y, right, y, v == 0 ? "axis" : "grid");
        svg += Text(left - 6, y + 4, CountText(v), "end");
    }
    return svg;
}

// Up to `n` characters of a text, without cutting a character in two.
std::string Clipped(const std::string& text, std::size_t n) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == n) return text.substr(0, i) + "…";
    }
    return text;
}

std::string Legend(const ResultCounts& present, double right, double y) {
    std::string svg;
    double x = right;
    for (std::size_t k = kResultKinds; k-- > 0;) {
        if (present[k] == 0) continue;
        const double width = 16 + 7.0 * static_cast<double>(std::string(kResultNames[k]).size());
        x -= width + 10;
        svg += "<rect" + Attribute("x", x) + Attribute("y", y - 9) +
               " width=\"10\" height=\"10\" fill=\"" + ResultColour(static_cast<ResultKind>(k)) +
               "\"/>\n";
        svg += Text(x + 14, y, kResultNames[k]);
    }
    return svg;
}

}  // namespace

const char* ResultColour(ResultKind result) {
    static constexpr const char* kColours[kResultKinds] = {"#3b8f3b", "#e0871b", "#c8362c",
                                                           "#7b4fb0", "#808080", "#8c6d46"};
    return kColours[result];
}

std::string PerHourChart(const LogSummary& s) {
    const char* id = "chart-per-hour";
    const TimeSpans spans = PerHourRows(s, kChartHours);
    if (spans.rows.empty()) return Empty(id, "Attempts per hour", "No attempts");
    const std::string label =
        spans.hours == 1 ? "Attempts per hour, by result"
                         : "Attempts per " + std::to_string(spans.hours) + " hours, by result";
    const double width = 760, height = 280, left = 48, right = 748, top = 30, bottom = 236;
    std::uint64_t most = 1;
    for (const TimeSpanRow& row : spans.rows) most = std::max(most, Total(row.results));
    const double yTop = CountTop(static_cast<double>(most));
    std::string svg = Open(id, label.c_str(), width, height);
    svg += CountAxis(yTop, left, right, top, bottom);
    const double slot = (right - left) / static_cast<double>(spans.rows.size());
    const double bar = std::max(slot * 0.8, 1.0);
    // About eight labels along the time axis.
    const std::size_t every = std::max<std::size_t>(1, (spans.rows.size() + 7) / 8);
    for (std::size_t i = 0; i < spans.rows.size(); ++i) {
        const TimeSpanRow& row = spans.rows[i];
        const double x = left + slot * static_cast<double>(i) + (slot - bar) / 2;
        double y = bottom;
        const std::string when = line::FormatUtcTime(row.start, false);
        for (std::size_t k = 0; k < kResultKinds; ++k) {
            if (row.results[k] == 0) continue;
            const double h = (bottom - top) * static_cast<double>(row.results[k]) / yTop;
            y -= h;
            svg += Rect(x, y, bar, h, ResultColour(static_cast<ResultKind>(k)),
                        when + ": " + kResultNames[k] + " " + std::to_string(row.results[k]));
        }
        if (i % every == 0) {
            svg += Line(x + bar / 2, bottom, x + bar / 2, bottom + 4, "axis");
            svg += Text(x + bar / 2, bottom + 18, when.substr(11), "middle");
            if (i == 0 ||
                when.substr(0, 10) !=
                    line::FormatUtcTime(spans.rows[i - every].start, false).substr(0, 10)) {
                svg += Text(x + bar / 2, bottom + 34, when.substr(0, 10), "middle");
            }
        }
    }
    svg += Legend(s.Results(), right, 16);
    svg += Text(left, 16,
                spans.hours == 1 ? "UTC" : "UTC, " + std::to_string(spans.hours) + " h a bar");
    return svg + "</svg>\n";
}

std::string FailuresByPortChart(const LogSummary& s) {
    const char* id = "chart-failures-by-port";
    std::vector<std::pair<std::string, const StationFigures*>> rows;
    for (const StationFigures* f : StationRows(s)) {
        if (Failures(f->results) > 0)
            rows.emplace_back(Printable(f->host) + " " + Printable(f->port), f);
    }
    if (s.Stations().OthersSeen() && Failures(s.Stations().Others().results) > 0) {
        rows.emplace_back("(others)", &s.Stations().Others());
    }
    if (rows.empty()) return Empty(id, "Failures by port", "No failures");
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return Failures(a.second->results) > Failures(b.second->results);
    });
    if (rows.size() > kChartPorts) rows.resize(kChartPorts);

    const double rowHeight = 24, left = 300, right = 748, top = 30;
    const double width = 760, height = top + rowHeight * static_cast<double>(rows.size()) + 30;
    const double bottom = height - 24;
    const double xTop = CountTop(static_cast<double>(Failures(rows.front().second->results)));
    const double step = CountStep(xTop);
    std::string svg = Open(id, "Failures by host and port", width, height);
    for (double v = 0; v <= xTop + step / 2; v += step) {
        const double x = left + (right - left) * v / xTop;
        svg += Line(x, top - 4, x, bottom, v == 0 ? "axis" : "grid");
        svg += Text(x, bottom + 16, CountText(v), "middle");
    }
    ResultCounts present{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [name, f] = rows[i];
        const double y = top + rowHeight * static_cast<double>(i) + 4;
        svg += Text(left - 8, y + 12, HtmlEscaped(Clipped(name, kLabelCharacters)), "end", "label");
        double x = left;
        for (std::size_t k = kPortResult; k < kResultKinds; ++k) {
            if (f->results[k] == 0) continue;
            present[k] = 1;
            const double w = (right - left) * static_cast<double>(f->results[k]) / xTop;
            svg += Rect(
                x, y, w, rowHeight - 8, ResultColour(static_cast<ResultKind>(k)),
                HtmlEscaped(name) + ": " + kResultNames[k] + " " + std::to_string(f->results[k]));
            x += w;
        }
    }
    svg += Legend(present, right, 16);
    return svg + "</svg>\n";
}

std::string DownloadTimeChart(const LogSummary& s) {
    const char* id = "chart-download-time";
    const QuantileHistogram& seconds = s.DownloadSeconds();
    if (seconds.Count() == 0) return Empty(id, "Download time", "No done downloads");
    const double limit = s.LineSeconds().Quantile(0.5);
    // From a little below the fastest (or the line limit) to the slowest.
    const double low = std::min(seconds.Min(), limit);
    const double high = std::max(seconds.Max(), limit);
    const double pad = std::max((high - low) * 0.05, high * 0.01);
    const double from = std::max(0.0, low - pad), to = high + pad;
    std::vector<std::uint64_t> bins(kTimeBins, 0);
    for (const QuantileHistogram::Bin& bin : seconds.Bins()) {
        const double middle =
            std::clamp(std::sqrt(std::max(bin.low, 1e-9) * bin.high), seconds.Min(), seconds.Max());
        const auto i = static_cast<std::size_t>((middle - from) / (to - from) * kTimeBins);
        bins[std::min(i, kTimeBins - 1)] += bin.count;
    }
    const double width = 760, height = 280, left = 48, right = 748, top = 30, bottom = 236;
    const double yTop = CountTop(static_cast<double>(*std::max_element(bins.begin(), bins.end())));
    std::string svg = Open(id, "Download time of done attempts", width, height);
    svg += CountAxis(yTop, left, right, top, bottom);
    const double slot = (right - left) / kTimeBins;
    auto xOf = [&](double v) { return left + (right - left) * (v - from) / (to - from); };
    for (std::size_t i = 0; i < kTimeBins; ++i) {
        if (bins[i] == 0) continue;
        const double h = (bottom - top) * static_cast<double>(bins[i]) / yTop;
        const double a = from + (to - from) * static_cast<double>(i) / kTimeBins;
        const double b = from + (to - from) * static_cast<double>(i + 1) / kTimeBins;
        svg += Rect(left + slot * static_cast<double>(i) + 1, bottom - h, slot - 2, h,
                    ResultColour(kDoneResult),
                    SecondsText(a) + " to " + SecondsText(b) + ": " + std::to_string(bins[i]));
    }
    const double step = NiceStep(to - from, 8);
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    for (double v = std::ceil(from / step) * step; v <= to; v += step) {
        char tick[48];
        std::snprintf(tick, sizeof tick, "%.*f s", decimals, v);
        svg += Line(xOf(v), bottom, xOf(v), bottom + 4, "axis");
        svg += Text(xOf(v), bottom + 18, tick, "middle");
    }
    svg += Line(xOf(limit), top - 8, xOf(limit), bottom, "limit");
    svg += Text(xOf(limit) + (xOf(limit) > (left + right) / 2 ? -6 : 6), top + 4,
                "line limit " + SecondsText(limit),
                xOf(limit) > (left + right) / 2 ? "end" : "start", "limit-label");
    svg += Text((left + right) / 2, bottom + 38, "seconds from the start of the attempt", "middle");
    return svg + "</svg>\n";
}

}  // namespace korvalith::cli
