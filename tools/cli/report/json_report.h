#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tools/cli/report/log_summary.h"
#include "tools/cli/report/log_to_summary.h"

namespace korvalith::cli {

// The report as one document: the same figures as the terminal's, with every
// bucket of attempts per hour and the table of failures.
nlohmann::ordered_json ReportJson(const LogSummary& summary, const std::vector<std::string>& logs,
                                  const ReportWindow& window);

}  // namespace korvalith::cli
