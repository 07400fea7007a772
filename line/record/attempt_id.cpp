/*
 * Makes an attempt's id by drawing 16 random bytes, fixing the version and variant bits and
 * writing them as hex, and checks the form of ids that come back as text.
 */
#include "line/record/attempt_id.h"

namespace korvalith::line {

std::string NewAttemptId() {
    std::array<std::uint8_t, 16> bytes{};
    if (!RandomBytes(bytes.data(), bytes.size())) return "";
    return UuidV4Text(bytes);
}

std::string UuidText(std::array<std::uint8_t, 16> bytes, unsigned version) {
    // The upper half of byte 6 becomes the version: 0xAB with version 4 gives 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | ((version & 0x0F) << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 4, 6, 8 and 10 begin at characters 8, 13, 18 and 23, where IsCanonicalUuid expects
        // the hyphens.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

bool IsCanonicalUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace korvalith::line
