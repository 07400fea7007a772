#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "line/record/utc_time.h"
#include "tools/cli/report/log_summary.h"

namespace korvalith::cli {

// --since and --until: records from `since` on and before `until`.
struct ReportWindow {
    std::optional<line::UtcMillis> since;
    std::optional<line::UtcMillis> until;

    bool Holds(line::UtcMillis when) const {
        return (!since || when >= *since) && (!until || when < *until);
    }
};

// Reads one log, line by line, into the summary; `name` is how the lines that
// are not records are named. Blank lines are passed over. False when the
// stream broke off with an error (what was read still counts). `stopped`,
// when given, is asked now and then; once it says yes the reading ends there.
bool ReadLog(std::istream& in, const std::string& name, const ReportWindow& window,
             LogSummary& summary, const std::function<bool()>& stopped = {});

}  // namespace korvalith::cli
