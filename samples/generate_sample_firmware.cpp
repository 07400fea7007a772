// Writes the demo firmware for the virtual unit as Intel HEX: an application
// of 1,536 words from 0x0800 (after the boot loader's 2 KiB) and a 48-byte
// identification block at 0x1F28 that runs across the 64-byte boundary at
// 0x1F40, with the start address 0x0800. The content is fixed, so the file
// in samples/ can always be made again byte for byte.
//
//     korvalith-sample-firmware [FILE]     (stdout without FILE)

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sim/intel_hex_writer.h"
#include "tools/sim/state_files.h"

namespace {

using korvalith::sim::ProgramMemory;
using korvalith::sim::StartAddress;

constexpr std::uint16_t kApplicationStart = 0x0800;
constexpr std::size_t kApplicationBytes = 3072;
constexpr std::uint16_t kIdentificationAt = 0x1F28;
constexpr char kIdentification[48] = "Korvalith demo application 3.3 (virtual unit)";

// Words that look like code to anyone paging through memory: a fixed
// xorshift sequence.
void FillApplication(ProgramMemory& memory) {
    std::uint32_t state = 0x4B4F5256;
    std::uint8_t code[kApplicationBytes];
    for (std::uint8_t& byte : code) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 11);
    }
    memory.Write(kApplicationStart, code, sizeof code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: korvalith-sample-firmware [FILE]\n");
        return 2;
    }
    ProgramMemory memory;
    FillApplication(memory);
    memory.Write(kIdentificationAt, reinterpret_cast<const std::uint8_t*>(kIdentification),
                 sizeof kIdentification);
    // A start linear address of 0x00000800: data bytes 00 00 08 00.
    const StartAddress start{0x08, 0x00};
    const std::string text = korvalith::sim::FormatIntelHex(memory, start);

    if (argc == 1) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::string error;
    if (!korvalith::sim::WriteFileAtomically(argv[1], text, error)) {
        std::fprintf(stderr, "korvalith-sample-firmware: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
