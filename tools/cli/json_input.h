#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "tools/cli/console.h"

namespace korvalith::cli {

// Parses JSON text; on failure, where and why in plain words: "line 3,
// column 7: unexpected '}'".
std::optional<std::string> ParseJsonText(const std::string& text, nlohmann::json& document);

// Reads and parses a file, or stdin for "-". kExitDone, or kExitFile after one
// error line naming the file.
int ReadJsonFile(const std::string& file, nlohmann::json& document, const Console& console);

}  // namespace korvalith::cli
