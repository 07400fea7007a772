#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace korvalith::sim {

inline constexpr std::size_t kProgramMemorySize = 0x10000;

// The unit's 64 KiB of program flash. Erased bytes read 0xFF; `written` marks
// every byte a PROGRAM_WRITE has set since the simulator started.
struct ProgramMemory {
    std::array<std::uint8_t, kProgramMemorySize> bytes;
    std::bitset<kProgramMemorySize> written;

    ProgramMemory() { bytes.fill(0xFF); }

    // Bytes beyond the top of the address space are not written.
    void Write(std::uint16_t address, const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n && address + i < kProgramMemorySize; ++i) {
            bytes[address + i] = data[i];
            written.set(address + i);
        }
    }
};

// The two bytes SET_APP_VALID carries, named after the data bytes of the
// start-address record they come from. The PC sends byte 2 first.
struct StartAddress {
    std::uint8_t byte2 = 0;
    std::uint8_t byte0 = 0;
};

}  // namespace korvalith::sim
