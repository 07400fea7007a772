#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/cli/report/log_summary.h"
#include "tools/cli/report/log_to_summary.h"

namespace korvalith::cli {

// The report for a terminal: every text from the logs shown without control
// characters. `logs` are the names the logs were given.
void PrintTextReport(const LogSummary& summary, const std::vector<std::string>& logs,
                     const ReportWindow& window, std::ostream& out);

}  // namespace korvalith::cli
