#include "tests/support/hex_text.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace korvalith::simtest {
namespace {

int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<HexContent> ReadHexStrictly(const std::string& text, std::string& error) {
    HexContent content;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (content.endRecord) {
            error = where + "text after the end-of-file record";
            return std::nullopt;
        }
        if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) {
            error = where + "not a record";
            return std::nullopt;
        }
        std::vector<std::uint8_t> raw;
        for (std::size_t i = 1; i < line.size(); i += 2) {
            const int high = Nibble(line[i]);
            const int low = Nibble(line[i + 1]);
            if (high < 0 || low < 0) {
                error = where + "not a hex digit";
                return std::nullopt;
            }
            raw.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        const std::size_t length = raw[0];
        if (raw.size() != length + 5) {
            error = where + "length field does not match";
            return std::nullopt;
        }
        unsigned sum = 0;
        for (std::uint8_t byte : raw) sum += byte;
        if ((sum & 0xFF) != 0) {
            error = where + "bad checksum";
            return std::nullopt;
        }
        const std::uint32_t address = raw[1] << 8 | raw[2];
        const std::uint8_t type = raw[3];
        const std::uint8_t* data = raw.data() + 4;
        switch (type) {
        case 0x00:
            ++content.dataRecords;
            for (std::size_t i = 0; i < length; ++i) content.bytes[address + i] = data[i];
            break;
        case 0x01:
            content.endRecord = true;
            break;
        case 0x03:
        case 0x05:
            if (length != 4 || address != 0) {
                error = where + "bad start address record";
                return std::nullopt;
            }
            content.startByte0 = data[0];
            content.startByte2 = data[2];
            break;
        default:
            error = where + "record type " + std::to_string(type) + " not expected here";
            return std::nullopt;
        }
    }
    if (!content.endRecord) {
        error = "no end-of-file record";
        return std::nullopt;
    }
    return content;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace korvalith::simtest
