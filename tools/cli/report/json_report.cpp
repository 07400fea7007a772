#include "tools/cli/report/json_report.h"

#include "tools/cli/report/figure_text.h"
#include "tools/cli/report/report_rows.h"
#include "unit/line_time.h"

namespace korvalith::cli {
namespace {

using Json = nlohmann::ordered_json;

Json ResultsJson(const ResultCounts& results) {
    Json json = Json::object();
    for (std::size_t k = 0; k < kResultKinds; ++k) json[kResultNames[k]] = results[k];
    return json;
}

Json MostFrequentFailureJson(const ResultCounts& results) {
    const ResultKind most = MostFrequentFailure(results);
    if (most == kDoneResult) return nullptr;
    return {{"result", kResultNames[most]}, {"count", results[most]}};
}

// Median, p90 and max; nulls when there is nothing.
Json QuantilesJson(const QuantileHistogram& h) {
    if (h.Count() == 0) return {{"median", nullptr}, {"p90", nullptr}, {"max", nullptr}};
    return {{"median", h.Quantile(0.5)}, {"p90", h.Quantile(0.9)}, {"max", h.Max()}};
}

Json StationJson(const StationFigures& f) {
    Json json = {
        {"attempts", Total(f.results)},
        {"failures", Failures(f.results)},
        {"results", ResultsJson(f.results)},
        {"mostFrequentFailure", MostFrequentFailureJson(f.results)},
        {"medianLineRatio", nullptr},
        {"slowNote", nullptr},
    };
    if (f.lineRatio.Count()) {
        const double median = f.lineRatio.Quantile(0.5);
        json["medianLineRatio"] = median;
        if (const std::string note = SlowPortNote(median); !note.empty()) json["slowNote"] = note;
    }
    return json;
}

Json StationsJson(const LogSummary& s) {
    Json rows = Json::array();
    for (const StationFigures* f : StationRows(s)) {
        Json row = {{"host", f->host}, {"port", f->port}};
        row.update(StationJson(*f));
        rows.push_back(std::move(row));
    }
    return rows;
}

Json FirmwareJson(const LogSummary& s) {
    Json rows = Json::array();
    for (const FirmwareFigures* f : FirmwareRows(s)) {
        rows.push_back({{"file", f->file},
                        {"sha256", f->sha256},
                        {"attempts", Total(f->results)},
                        {"done", f->results[kDoneResult]}});
    }
    return rows;
}

Json DownloadTimeJson(const LogSummary& s) {
    Json json = {{"attempts", s.DownloadSeconds().Count()}};
    json["seconds"] = QuantilesJson(s.DownloadSeconds());
    Json line = QuantilesJson(s.LineSeconds());
    line["min"] = s.LineSeconds().Count() ? Json(s.LineSeconds().Min()) : Json(nullptr);
    json["lineSeconds"] = line;
    json["lineRatio"] = QuantilesJson(s.LineRatio());
    json["baud"] = kLineBaud;
    json["relativeError"] = s.DownloadSeconds().RelativeError();
    return json;
}

Json PerHourJson(const LogSummary& s) {
    const HourCounts& hours = s.PerHour();
    Json buckets = Json::array();
    for (const auto& [bucket, counts] : hours.Buckets()) {
        Json row = {{"start", line::IsoUtcTime(hours.StartOf(bucket))},
                    {"attempts", Total(counts)}};
        row.update(ResultsJson(counts));
        buckets.push_back(std::move(row));
    }
    return {{"hours", hours.Hours()}, {"buckets", std::move(buckets)}};
}

Json FailuresJson(const LogSummary& s) {
    Json rows = Json::array();
    for (const FailureRow& f : s.Failures().Rows()) {
        rows.push_back({{"time", line::IsoUtcTime(f.time)},
                        {"host", f.host},
                        {"port", f.port},
                        {"result", f.result},
                        {"exitCode", f.exitCode}});
    }
    return rows;
}

Json NotRecordsJson(const LogSummary& s) {
    Json lines = Json::array();
    for (const NamedLine& line : s.NamedLines()) {
        lines.push_back({{"file", line.file}, {"line", line.line}, {"reason", line.reason}});
    }
    return {{"count", s.NotRecords()},
            {"notJson", s.NotJson()},
            {"notRecord", s.NotRecordLines()},
            {"tooLong", s.TooLong()},
            {"lines", std::move(lines)},
            {"linesNotListed", s.NotRecords() - s.NamedLines().size()}};
}

}  // namespace

Json ReportJson(const LogSummary& s, const std::vector<std::string>& logs,
                const ReportWindow& window) {
    Json json;
    json["logs"] = logs;
    json["since"] = window.since ? Json(line::IsoUtcTime(*window.since)) : Json(nullptr);
    json["until"] = window.until ? Json(line::IsoUtcTime(*window.until)) : Json(nullptr);
    json["outsideTimeSpan"] = s.OutsideWindow();
    json["notRecords"] = NotRecordsJson(s);
    json["attempts"] = s.Attempts();
    json["first"] = s.Attempts() ? Json(line::IsoUtcTime(s.FirstTime())) : Json(nullptr);
    json["last"] = s.Attempts() ? Json(line::IsoUtcTime(s.LastTime())) : Json(nullptr);
    json["results"] = ResultsJson(s.Results());
    json["doneShare"] = s.Attempts() ? Json(static_cast<double>(s.Results()[kDoneResult]) /
                                            static_cast<double>(s.Attempts()))
                                     : Json(nullptr);
    json["stations"] = StationsJson(s);
    json["otherStations"] =
        s.Stations().OthersSeen() ? StationJson(s.Stations().Others()) : Json(nullptr);
    json["firmware"] = FirmwareJson(s);
    json["otherFirmware"] = nullptr;
    if (s.Firmware().OthersSeen()) {
        const FirmwareFigures& f = s.Firmware().Others();
        json["otherFirmware"] = {{"attempts", Total(f.results)}, {"done", f.results[kDoneResult]}};
    }
    json["downloadTime"] = DownloadTimeJson(s);
    json["perHour"] = PerHourJson(s);
    json["failures"] = FailuresJson(s);
    json["failuresNotListed"] = s.Failures().Seen() - s.Failures().Rows().size();
    return json;
}

}  // namespace korvalith::cli
