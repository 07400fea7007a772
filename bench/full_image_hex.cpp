#include "bench/full_image_hex.h"

#include <array>
#include <cstdio>
#include <memory>

#include "tools/sim/intel_hex_writer.h"
#include "unit/hex_loader.h"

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

bool UnitHoldsFullImage(const std::string& memoryHex, std::string& why) {
    static FirmwareImage written;  // too large for the stack
    if (LoadHexFile(memoryHex.c_str(), written) != 1) {
        why = "cannot read the unit's memory from " + memoryHex;
        return false;
    }
    std::array<int, 0x10000> memory;
    memory.fill(-1);
    for (std::uint32_t i = 0; i < written.wordCount; ++i) {
        memory[written.words[i].address] = written.words[i].byte0;
        memory[(written.words[i].address + 1u) & 0xFFFFu] = written.words[i].byte1;
    }
    for (std::size_t k = 0; k < kFullImageWords * 2; ++k) {
        if (memory[kFullImageStart + k] != FullImageByte(k)) {
            char text[96];
            std::snprintf(text, sizeof text, "the unit's memory differs from the image at 0x%04zX",
                          kFullImageStart + k);
            why = text;
            return false;
        }
    }
    return true;
}

}  // namespace korvalith::bench
