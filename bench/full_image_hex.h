#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvalith::bench {

// The largest image the firmware table holds: 26,625 words without a gap from
// 0x0800, after the boot loader's 2 KiB.
inline constexpr std::uint16_t kFullImageStart = 0x0800;
inline constexpr std::size_t kFullImageWords = 26625;

// The full image as an Intel HEX file: 16-byte data records, a start linear
// address record for kFullImageStart and the end-of-file record. The data is
// a fixed pseudo-random sequence, so every run sends the same bytes.
std::string FullImageHexText();

// The byte the full image holds at `offset` from its start.
std::uint8_t FullImageByte(std::size_t offset);

// Writes FullImageHexText() to `path`; false when the file can't be written.
bool WriteFullImageHex(const std::string& path);

// The program memory a simulator wrote out (--memory-out), compared byte for
// byte with the full image; false with `why` when it differs or can't be read.
bool UnitHoldsFullImage(const std::string& memoryHex, std::string& why);

}  // namespace korvalith::bench
