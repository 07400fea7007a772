#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalith::sim {

// Boot loader major, minor, application major, minor, sent as they stand.
using Versions = std::array<std::uint8_t, 4>;

// "1.2,3.4": boot loader 1.2, application 3.4, each character one byte as
// typed. False, leaving `versions` alone, on any other shape.
bool ParseVersions(std::string_view text, Versions& versions);

// The text ParseVersions takes.
std::string FormatVersions(const Versions& versions);

}  // namespace korvalith::sim
