#pragma once

// Small firmware and record files for the command-line tool's tests.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvalith::test {

// One Intel HEX record with its checksum.
inline std::string HexRecord(unsigned type, unsigned address,
                             const std::vector<std::uint8_t>& data) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                  type);
    std::string line = head;
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (std::uint8_t b : data) {
        char cell[3];
        std::snprintf(cell, sizeof cell, "%02X", b);
        line += cell;
        sum += b;
    }
    char check[4];
    std::snprintf(check, sizeof check, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + check;
}

inline std::vector<std::uint8_t> Ramp(std::uint8_t first, int n) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(first + i));
    return bytes;
}

// Eight words at 0x0000, two at 0x0100, start-address bytes 0x12 and 0x56.
inline std::string SmallFirmware() {
    return HexRecord(0x00, 0x0000, Ramp(0x10, 16)) +
           HexRecord(0x00, 0x0100, {0xA0, 0xA1, 0xA2, 0xA3}) +
           HexRecord(0x05, 0x0000, {0x12, 0x34, 0x56, 0x78}) + HexRecord(0x01, 0x0000, {});
}

}  // namespace korvalith::test
