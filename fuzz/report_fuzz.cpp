// The report over arbitrary bytes as a log, with bounds small enough to be
// reached: reading never throws, every bound holds, each line that reads as
// an attempt record holds only what the record's fields allow and is read
// back the same once written again, the log cut in two after
// any line end sums up to the same figures as the whole, the terminal's text
// holds no control character nor a mark that reorders text, and the page
// holds no tag but its own.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "line/record/attempt_id.h"
#include "line/record/attempt_record.h"
#include "line/record/limits.h"
#include "line/record/record_names.h"
#include "tools/cli/report/html_report.h"
#include "tools/cli/report/json_report.h"
#include "tools/cli/report/log_to_summary.h"
#include "tools/cli/report/report_rows.h"
#include "tools/cli/report/text_report.h"

namespace {

using namespace korvalith::cli;

ReportLimits SmallLimits() {
    ReportLimits limits;
    limits.maxLine = 300;
    limits.maxStations = 3;
    limits.maxFirmware = 2;
    limits.maxHourBuckets = 4;
    limits.maxFailuresListed = 3;
    limits.maxNamedLines = 2;
    return limits;
}

void Read(const std::string& text, const std::string& name, LogSummary& summary) {
    std::istringstream in(text);
    if (!ReadLog(in, name, {}, summary)) std::abort();
}

// The figures alone: what names the logs and their lines differs between the
// whole and its parts.
nlohmann::ordered_json Figures(const LogSummary& summary) {
    nlohmann::ordered_json json = ReportJson(summary, {}, {});
    json.erase("logs");
    json["notRecords"].erase("lines");
    return json;
}

void CheckBounds(const LogSummary& s, std::size_t lines) {
    const ReportLimits limits = SmallLimits();
    if (s.Stations().Rows().size() > limits.maxStations) std::abort();
    if (s.Firmware().Rows().size() > limits.maxFirmware) std::abort();
    if (s.PerHour().Buckets().size() > limits.maxHourBuckets) std::abort();
    if (s.Failures().Rows().size() > limits.maxFailuresListed) std::abort();
    if (s.NamedLines().size() > limits.maxNamedLines) std::abort();
    if (s.Attempts() + s.NotRecords() + s.OutsideWindow() > lines) std::abort();
    if (s.DownloadSeconds().Count() > s.Results()[kDoneResult]) std::abort();
}

// The UTF-8 forms of the marks that reorder text (U+202A to U+202E, U+2066
// to U+2069, U+200E, U+200F) and of U+FEFF.
bool ReordersText(const std::string& text, std::size_t i) {
    if (i + 2 >= text.size()) return false;
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b0 == 0xEF) return b1 == 0xBB && b2 == 0xBF;
    if (b0 != 0xE2 || (b1 != 0x80 && b1 != 0x81)) return false;
    return (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||
           (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

void CheckText(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ReordersText(text, i)) std::abort();
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) std::abort();
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            std::abort();
        }
    }
}

void CheckPage(const std::string& html) {
    static const std::set<std::string> kTags = {
        "!DOCTYPE", "html", "head", "meta", "title", "style",  "body", "h1",
        "h2",       "p",    "div",  "span", "table", "tr",     "th",   "td",
        "code",     "svg",  "rect", "line", "text",  "footer", "bdi"};
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (ReordersText(html, i)) std::abort();
    }
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        std::size_t name = at + 1;
        if (name < html.size() && html[name] == '/') ++name;
        std::size_t end = name;
        while (end < html.size() &&
               (std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '!')) {
            ++end;
        }
        if (!kTags.count(html.substr(name, end - name))) std::abort();
    }
}

// Each line as the record reader takes it: a record keeps within its fields'
// bounds and survives being written and read again unchanged; a line past
// the bound is not read at all.
void CheckRecords(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        korvalith::line::AttemptRecord record;
        std::string reason;
        const auto kind = korvalith::line::ParseAttemptRecord(line, record, reason);
        if ((line.size() > korvalith::line::kMaxRecordLineBytes) !=
            (kind == korvalith::line::LineKind::kTooLong)) {
            std::abort();
        }
        if (kind != korvalith::line::LineKind::kRecord) {
            if (reason.empty()) std::abort();
            continue;
        }
        for (const auto* name : {&record.station, &record.operatorName, &record.lot}) {
            if (*name && !korvalith::line::NameProblem(**name).empty()) std::abort();
        }
        if (record.id && !korvalith::line::IsCanonicalUuid(*record.id)) std::abort();
        if (record.wordsSent > korvalith::line::kMaxSentCount ||
            record.packetsSent > korvalith::line::kMaxSentCount) {
            std::abort();
        }
        if (!(record.seconds >= 0 && record.seconds <= korvalith::line::kMaxAttemptSeconds)) {
            std::abort();
        }
        const std::string written = korvalith::line::AttemptLine(record);
        korvalith::line::AttemptRecord again;
        if (korvalith::line::ParseAttemptRecord(written, again, reason) !=
                korvalith::line::LineKind::kRecord ||
            !(again == record) || korvalith::line::AttemptLine(again) != written) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const std::string text(reinterpret_cast<const char*>(data), size);
        std::size_t lines = 0;
        for (const char c : text) lines += c == '\n';
        lines += !text.empty() && text.back() != '\n';

        LogSummary whole(SmallLimits());
        Read(text, "whole.log", whole);
        CheckBounds(whole, lines);
        CheckRecords(text);

        // Cut after the line end at or past a point the first byte chooses.
        std::size_t cut = size ? size * data[0] / 256 : 0;
        cut = text.find('\n', cut);
        cut = cut == std::string::npos ? size : cut + 1;
        LogSummary parts(SmallLimits());
        Read(text.substr(0, cut), "a.log", parts);
        Read(text.substr(cut), "b.log", parts);
        if (Figures(whole) != Figures(parts)) std::abort();

        std::ostringstream terminal;
        PrintTextReport(whole, {"whole.log"}, {}, terminal);
        CheckText(terminal.str());
        CheckPage(HtmlReport(whole, {"whole.log"}, {}));
        PerHourRows(whole, 7);
    } catch (...) {
        std::abort();
    }
    return 0;
}
