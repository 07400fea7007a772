#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "tools/cli/output/console.h"
#include "unit/boot_loader.h"

namespace korvalith::cli {

// Indented, one document per command; bytes that are not UTF-8 (a path, say)
// come out as U+FFFD rather than failing.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& document);
std::string JsonText(const nlohmann::ordered_json& document);

// A command's --json document, printed as its result: on a failure with the
// error line and the exit code added. Gives back the exit code.
int PrintCommandJson(const Console& console, nlohmann::ordered_json document, int code);

// The unit a record came from: device, the two versions as the window shows
// them, and the four raw version bytes.
nlohmann::ordered_json UnitJson(const std::string& device, const VersionBytes& bytes);

}  // namespace korvalith::cli
