#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvalith {

// One 16-bit word of firmware: the byte at address, then the byte at address + 1.
struct ImageWord {
    std::uint16_t address = 0;
    std::uint8_t byte0 = 0;
    std::uint8_t byte1 = 0;
};

inline constexpr std::size_t kImageCapacity = 26625;

// The words in file order (never sorted or merged), and the two start-address
// bytes that SET_APP_VALID carries.
struct FirmwareImage {
    std::array<ImageWord, kImageCapacity> words{};
    std::uint32_t wordCount = 0;
    std::uint8_t startAddressByte0 = 0;
    std::uint8_t startAddressByte2 = 0;
};

}  // namespace korvalith
