#pragma once

#include <string>

#include "tools/cli/report/log_summary.h"

namespace korvalith::cli {

// The page's charts, each one <svg> element with its own width and height,
// drawn from the summary alone; every text from a log in them is escaped.

// Attempts per hour (or per span of hours), stacked by result.
std::string PerHourChart(const LogSummary& summary);
// Failures by host and port, stacked by result, the most failing first.
std::string FailuresByPortChart(const LogSummary& summary);
// How many done attempts took how long, with the line limit marked.
std::string DownloadTimeChart(const LogSummary& summary);

// The colour the page gives a result.
const char* ResultColour(ResultKind result);

}  // namespace korvalith::cli
