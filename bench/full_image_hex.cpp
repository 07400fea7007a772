#include "bench/full_image_hex.h"

#include <cstdio>
#include <vector>

namespace korvalith::bench {
namespace {

constexpr std::size_t kRecordData = 16;

void AppendHexByte(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

void AppendRecord(std::string& out, unsigned address, unsigned type, const std::vector<std::uint8_t>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    out += ':';
    AppendHexByte(out, static_cast<unsigned>(data.size()));
    AppendHexByte(out, address >> 8);
    AppendHexByte(out, address & 0xFF);
    AppendHexByte(out, type);
    for (std::uint8_t byte : data) {
        AppendHexByte(out, byte);
        sum += byte;
    }
    AppendHexByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
    out += "\r\n";
}

}  // namespace

std::uint8_t FullImageByte(std::size_t offset) {
    // A multiplicative hash of the offset: no run of equal bytes, so every
    // packet's checksum differs.
    const std::uint32_t mixed = static_cast<std::uint32_t>(offset + 1) * 2654435761u;
    return static_cast<std::uint8_t>(mixed >> 24);
}

std::string FullImageHexText() {
    const std::size_t bytes = kFullImageWords * 2;
    std::string out;
    out.reserve(bytes / kRecordData * 45 + 64);
    std::vector<std::uint8_t> data;
    for (std::size_t at = 0; at < bytes; at += kRecordData) {
        const std::size_t n = std::min(kRecordData, bytes - at);
        data.clear();
        for (std::size_t k = 0; k < n; ++k) data.push_back(FullImageByte(at + k));
        AppendRecord(out, static_cast<unsigned>(kFullImageStart + at), 0x00, data);
    }
    // Start linear address 0x00000800: data bytes 00 00 08 00.
    AppendRecord(out, 0x0000, 0x05, {0x00, 0x00, kFullImageStart >> 8, kFullImageStart & 0xFF});
    AppendRecord(out, 0x0000, 0x01, {});
    return out;
}

bool WriteFullImageHex(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::string text = FullImageHexText();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace korvalith::bench
