/*
 * Checks a name by decoding it one UTF-8 sequence at a time. NameProblem tests emptiness and
 * length first, then steps through the text by the length Utf8At returns, stopping at the first
 * fault.
 */
#include "line/record/record_names.h"

#include "line/record/limits.h"

namespace korvalith::line {
namespace {

// The length of the UTF-8 sequence at `at`, 0 when none begins there; the
// code point in `point`. Overlong forms, surrogates and points past U+10FFFF
// are not UTF-8.
std::size_t Utf8At(std::string_view text, std::size_t at, char32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, U+00E9.
        point = (point << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte alone can't rule these out: F4 90 80 80 decodes to 0x110000, and E0 80 80 to
    // 0.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string NameProblem(std::string_view text) {
    if (text.empty()) return "is empty";
    if (text.size() > kMaxNameBytes) {
        return "is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    }
    for (std::size_t at = 0; at < text.size();) {
        char32_t point = 0;
        const std::size_t length = Utf8At(text, at, point);
        if (length == 0) return "is not UTF-8 text";
        // Compares code points, not bytes: C2 85 is the control U+0085, while a byte 85 inside
        // another character is fine.
        if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return "holds a control character";
        at += length;
    }
    return "";
}

}  // namespace korvalith::line
