#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "tools/cli/limits.h"
#include "tools/cli/output/console.h"

namespace korvalith::cli {

// Parses JSON text, never deeper than kMaxJsonDepth and never recursing per
// level. On failure, where and why in plain words, quoting at most a few
// dozen characters of the text: "not valid JSON: line 3, column 7: unexpected
// '}'", "line 1, column 14: tempUnits: the number 1e400 is too large",
// "tempUnits: nested more than 16 levels deep".
std::optional<std::string> ParseJsonText(const std::string& text, nlohmann::json& document);

// Reads (at most kMaxJsonFileSize bytes) and parses a file, or stdin for "-".
// kExitDone, or kExitFile after one error line naming the file; a stop
// (SIGINT, SIGTERM) ends the read within kInputStopCheckMs, with its line and
// its exit code.
int ReadJsonFile(const std::string& file, nlohmann::json& document, const Console& console);

}  // namespace korvalith::cli
