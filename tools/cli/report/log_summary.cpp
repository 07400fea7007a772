#include "tools/cli/report/log_summary.h"

#include <algorithm>

#include "unit/line_time.h"

namespace korvalith::cli {
namespace {

// Two texts as one key that no other pair gives.
std::string PairKey(const std::string& a, const std::string& b) {
    return std::to_string(a.size()) + ':' + a + b;
}

}  // namespace

double LineSecondsOf(std::uint64_t words, std::uint64_t packets) {
    return static_cast<double>(DownloadLineBytes(words, packets)) * kSecondsPerByte;
}

LogSummary::LogSummary(const ReportLimits& limits)
    : limits_(limits),
      stations_(limits.maxStations, StationFigures{}),
      firmware_(limits.maxFirmware, FirmwareFigures{}),
      perHour_(limits.maxHourBuckets),
      failures_(limits.maxFailuresListed) {}

void LogSummary::AddRecord(const line::AttemptRecord& record) {
    const ResultKind result = ResultKindOf(record.result);
    if (Attempts() == 0) {
        firstTime_ = lastTime_ = record.time;
    } else {
        firstTime_ = std::min(firstTime_, record.time);
        lastTime_ = std::max(lastTime_, record.time);
    }
    ++results_[result];

    StationFigures& station = stations_.At(PairKey(record.host, record.port));
    if (Total(station.results) == 0 && &station != &stations_.Others()) {
        station.host = record.host;
        station.port = record.port;
    }
    ++station.results[result];

    FirmwareFigures& firmware = firmware_.At(PairKey(record.file, record.sha256));
    if (Total(firmware.results) == 0 && &firmware != &firmware_.Others()) {
        firmware.file = record.file;
        firmware.sha256 = record.sha256;
    }
    ++firmware.results[result];

    perHour_.Add(record.time, result);

    if (result != kDoneResult) {
        failures_.Add({record.time, record.host, record.port, record.result, record.exitCode});
    } else if (record.packetsSent > 0) {
        const double line = LineSecondsOf(record.wordsSent, record.packetsSent);
        downloadSeconds_.Add(record.seconds);
        lineSeconds_.Add(line);
        lineRatio_.Add(record.seconds / line);
        station.lineRatio.Add(record.seconds / line);
    }
}

void LogSummary::AddNotRecord(const std::string& file, long long line, line::LineKind kind,
                              const std::string& reason) {
    switch (kind) {
    case line::LineKind::kTooLong:
        ++tooLong_;
        break;
    case line::LineKind::kNotJson:
        ++notJson_;
        break;
    default:
        ++notRecord_;
        break;
    }
    if (named_.size() < limits_.maxNamedLines) named_.push_back({file, line, reason});
}

}  // namespace korvalith::cli
