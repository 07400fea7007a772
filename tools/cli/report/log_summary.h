// korvalith-cli's report/: --log lines read, summed up in bounded memory, and shown as text, JSON
// and a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line/record/attempt_record.h"
#include "tools/cli/limits.h"
#include "tools/cli/report/bounded_table.h"
#include "tools/cli/report/hour_counts.h"
#include "tools/cli/report/quantile_histogram.h"
#include "tools/cli/report/recent_failures.h"
#include "tools/cli/report/result_kind.h"

namespace korvalith::cli {

// What a report holds at most, whatever the size of its logs. With a line at
// most maxLine bytes, the tables, the failures and the names of lines that
// are not records take some tens of MB at the very worst, the usual a few
// hundred kB.
struct ReportLimits {
    std::size_t maxLine = kReportMaxLineBytes;
    std::size_t maxStations = kReportMaxStations;
    std::size_t maxFirmware = kReportMaxFirmware;
    std::size_t maxHourBuckets = kReportMaxHourBuckets;
    std::size_t maxFailuresListed = kReportMaxFailuresListed;
    std::size_t maxNamedLines = kReportMaxNamedLines;
};

// One host and port.
struct StationFigures {
    std::string host;
    std::string port;
    ResultCounts results{};
    // Done attempts: their time against the time the image needs on the line.
    QuantileHistogram lineRatio{0.1, 1e5, 1.05, 64};
};

// One firmware: its file name and the SHA-256 of its bytes.
struct FirmwareFigures {
    std::string file;
    std::string sha256;
    ResultCounts results{};
};

// A line that is not a record, where it is.
struct NamedLine {
    std::string file;
    long long line = 0;
    std::string reason;
};

// The figures of any number of log lines, gathered in one pass in bounded
// memory (ReportLimits).
class LogSummary {
public:
    explicit LogSummary(const ReportLimits& limits = {});

    void AddRecord(const line::AttemptRecord& record);
    void AddNotRecord(const std::string& file, long long line, line::LineKind kind,
                      const std::string& reason);
    // A record before --since or from --until on.
    void AddOutsideWindow() { ++outsideWindow_; }

    const ReportLimits& Limits() const { return limits_; }
    const ResultCounts& Results() const { return results_; }
    std::uint64_t Attempts() const { return Total(results_); }
    std::uint64_t OutsideWindow() const { return outsideWindow_; }
    // Earliest and latest record; meaningless while Attempts() is 0.
    line::UtcMillis FirstTime() const { return firstTime_; }
    line::UtcMillis LastTime() const { return lastTime_; }

    const BoundedTable<StationFigures>& Stations() const { return stations_; }
    const BoundedTable<FirmwareFigures>& Firmware() const { return firmware_; }
    const HourCounts& PerHour() const { return perHour_; }
    const RecentFailures& Failures() const { return failures_; }

    // Done attempts that sent packets: their seconds, the line time of what
    // they sent, and the one against the other.
    const QuantileHistogram& DownloadSeconds() const { return downloadSeconds_; }
    const QuantileHistogram& LineSeconds() const { return lineSeconds_; }
    const QuantileHistogram& LineRatio() const { return lineRatio_; }

    std::uint64_t NotRecords() const { return tooLong_ + notJson_ + notRecord_; }
    std::uint64_t TooLong() const { return tooLong_; }
    std::uint64_t NotJson() const { return notJson_; }
    std::uint64_t NotRecordLines() const { return notRecord_; }
    // The first maxNamedLines of them.
    const std::vector<NamedLine>& NamedLines() const { return named_; }

private:
    ReportLimits limits_;
    ResultCounts results_{};
    std::uint64_t outsideWindow_ = 0;
    line::UtcMillis firstTime_ = 0;
    line::UtcMillis lastTime_ = 0;
    BoundedTable<StationFigures> stations_;
    BoundedTable<FirmwareFigures> firmware_;
    HourCounts perHour_;
    RecentFailures failures_;
    // Exact up to a long shift's downloads, then within 0.5 %.
    QuantileHistogram downloadSeconds_{0.001, 1e6, 1.01, 4096};
    QuantileHistogram lineSeconds_{0.001, 1e6, 1.01, 4096};
    QuantileHistogram lineRatio_{0.01, 1e5, 1.01, 4096};
    std::uint64_t tooLong_ = 0;
    std::uint64_t notJson_ = 0;
    std::uint64_t notRecord_ = 0;
    std::vector<NamedLine> named_;
};

// The time a download of `words` in `packets` needs on the line.
double LineSecondsOf(std::uint64_t words, std::uint64_t packets);

}  // namespace korvalith::cli
