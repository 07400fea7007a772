#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "unit/hex_diagnostics.h"

namespace korvalith::cli {

// For `hex`: the damaged records and the lines passed over after an extended
// address record that held data (the first kKeptHexProblems of each, then
// how many more). Prints nothing for a clean file.
void PrintHexProblems(const HexDiagnostics& diagnostics, std::ostream& out);
nlohmann::ordered_json HexProblemsJson(const HexDiagnostics& diagnostics);

// For `flash`: one line on the data bytes passed over, empty when none were.
std::string SkippedDataLine(const HexDiagnostics& diagnostics);

// Why `flash` refuses the file: the first damaged record.
std::string DamageRefusal(const HexDiagnostics& diagnostics);

}  // namespace korvalith::cli
