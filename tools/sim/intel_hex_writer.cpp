/*
 * Turns the written part of program memory into Intel HEX text. FormatIntelHex scans for runs of
 * written bytes, cuts each into records and skips the gaps; AppendRecord puts the length, address,
 * type and checksum around the data.
 */
#include "tools/sim/intel_hex_writer.h"

#include <cstdint>
#include <vector>

namespace korvalith::sim {
namespace {

constexpr std::size_t kRecordData = 16;

void AppendHexByte(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

// The sum covers the length, both address bytes, the type and the data, and the last byte brings
// it to zero modulo 256. The end-of-file record sums to 0x01 and so ends in FF, as :00000001FF. A
// sum of 0x00 gives 0x100, which AppendHexByte cuts to 00.
void AppendRecord(std::string& out, unsigned address, std::uint8_t type,
                  const std::vector<std::uint8_t>& data) {
    const unsigned length = static_cast<unsigned>(data.size());
    unsigned sum = length + (address >> 8) + (address & 0xFF) + type;
    out += ':';
    AppendHexByte(out, length);
    AppendHexByte(out, address >> 8);
    AppendHexByte(out, address & 0xFF);
    AppendHexByte(out, type);
    for (std::uint8_t byte : data) {
        AppendHexByte(out, byte);
        sum += byte;
    }
    AppendHexByte(out, 0x100 - (sum & 0xFF));
    out += '\n';
}

void AppendData(std::string& out, const ProgramMemory& memory, std::size_t address, std::size_t n) {
    std::vector<std::uint8_t> data(memory.bytes.begin() + static_cast<std::ptrdiff_t>(address),
                                   memory.bytes.begin() + static_cast<std::ptrdiff_t>(address + n));
    AppendRecord(out, static_cast<unsigned>(address), 0x00, data);
}

}  // namespace

std::string FormatIntelHex(const ProgramMemory& memory, const std::optional<StartAddress>& start) {
    std::string out;
    std::size_t address = 0;
    while (address < kProgramMemorySize) {
        if (!memory.written.test(address)) {
            ++address;
            continue;
        }
        std::size_t runEnd = address;
        while (runEnd < kProgramMemorySize && memory.written.test(runEnd)) ++runEnd;
        // Records count from the run's start, not from multiples of 16: a run of 20 bytes at
        // 0x0105 gives 16 at 0x0105 and 4 at 0x0115.
        for (std::size_t at = address; at < runEnd; at += kRecordData) {
            const std::size_t n = std::min(kRecordData, runEnd - at);
            if (at == 0 && n == 4) {
                // The PC's loader takes any 4-byte record at address 0x0000 for
                // a start address; two 2-byte records keep these bytes data.
                AppendData(out, memory, 0, 2);
                AppendData(out, memory, 2, 2);
            } else {
                AppendData(out, memory, at, n);
            }
        }
        address = runEnd;
    }
    if (start) AppendRecord(out, 0x0000, 0x05, {start->byte0, 0x00, start->byte2, 0x00});
    AppendRecord(out, 0x0000, 0x01, {});
    return out;
}

}  // namespace korvalith::sim
