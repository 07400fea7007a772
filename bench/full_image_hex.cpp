#include "bench/full_image_hex.h"

#include <cstdio>
#include <memory>

#include "tools/sim/intel_hex_writer.h"

namespace korvalith::bench {

std::uint8_t FullImageByte(std::size_t offset) {
    // A multiplicative hash of the offset: no run of equal bytes, so every
    // packet's checksum differs.
    const std::uint32_t mixed = static_cast<std::uint32_t>(offset + 1) * 2654435761u;
    return static_cast<std::uint8_t>(mixed >> 24);
}

std::string FullImageHexText() {
    auto memory = std::make_unique<sim::ProgramMemory>();  // too large for the stack
    for (std::size_t k = 0; k < kFullImageWords * 2; ++k) {
        const std::uint8_t byte = FullImageByte(k);
        memory->Write(static_cast<std::uint16_t>(kFullImageStart + k), &byte, 1);
    }
    // Start linear address 0x00000800: data bytes 00 00 08 00.
    const sim::StartAddress start{.byte2 = kFullImageStart >> 8, .byte0 = kFullImageStart & 0xFF};
    return sim::FormatIntelHex(*memory, start);
}

bool WriteFullImageHex(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::string text = FullImageHexText();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace korvalith::bench
