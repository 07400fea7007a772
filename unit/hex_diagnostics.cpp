#include "unit/hex_diagnostics.h"

namespace korvalith {

std::string DescribeDamage(const DamagedRecord& record) {
    const char* what = record.damage == HexDamage::kChecksum
                           ? " fails its checksum"
                           : " holds a character that is not a hex digit";
    return "line " + std::to_string(record.line) + what;
}

std::string ComposeHexWarning(const HexDiagnostics& diagnostics) {
    if (diagnostics.damaged.empty()) return "";
    const DamagedRecord& first = diagnostics.damaged.front();
    const char* what = first.damage == HexDamage::kChecksum
                           ? " of the hex file fails its checksum"
                           : " of the hex file holds a character that is not a hex digit";
    return "WARNING: line " + std::to_string(first.line) + what;
}

}  // namespace korvalith
