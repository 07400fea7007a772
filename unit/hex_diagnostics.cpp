#include "unit/hex_diagnostics.h"

namespace korvalith {

namespace {

const char* Damage(HexDamage damage) {
    switch (damage) {
    case HexDamage::kChecksum:
        return "fails its checksum";
    case HexDamage::kNotHexDigit:
        return "holds a character that is not a hex digit";
    case HexDamage::kRunsOn:
        return "runs on after its checksum";
    }
    return "is damaged";
}

}  // namespace

std::string DescribeDamage(const DamagedRecord& record) {
    return "line " + std::to_string(record.line) + " " + Damage(record.damage);
}

std::string ComposeHexWarning(const HexDiagnostics& diagnostics) {
    if (diagnostics.damaged.empty()) return "";
    const DamagedRecord& first = diagnostics.damaged.front();
    return "WARNING: line " + std::to_string(first.line) + " of the hex file " +
           Damage(first.damage);
}

}  // namespace korvalith
