#include "tools/sim/versions.h"

namespace korvalith::sim {

bool ParseVersions(std::string_view text, Versions& versions) {
    if (text.size() != 7 || text[1] != '.' || text[3] != ',' || text[5] != '.') return false;
    versions = {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[2]),
                static_cast<std::uint8_t>(text[4]), static_cast<std::uint8_t>(text[6])};
    return true;
}

std::string FormatVersions(const Versions& versions) {
    return {static_cast<char>(versions[0]), '.', static_cast<char>(versions[1]), ',',
            static_cast<char>(versions[2]), '.', static_cast<char>(versions[3])};
}

}  // namespace korvalith::sim
