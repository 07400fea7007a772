#pragma once

#include <string>
#include <vector>

#include "tools/cli/report/log_summary.h"
#include "tools/cli/report/log_to_summary.h"

namespace korvalith::cli {

// The report as one page that needs nothing else: its style inline, its
// charts inline SVG, no script, and a content security policy that lets the
// browser load nothing from anywhere. Every text from the logs and every file
// name is escaped.
std::string HtmlReport(const LogSummary& summary, const std::vector<std::string>& logs,
                       const ReportWindow& window);

}  // namespace korvalith::cli
