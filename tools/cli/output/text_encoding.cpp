#include "tools/cli/output/text_encoding.h"

#include <cstdio>

namespace korvalith::cli {

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8, long* beyond) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        long code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            if (beyond) *beyond = -1;
            return std::nullopt;
        }
        if (i + extra >= utf8.size() && extra > 0) {
            if (beyond) *beyond = -1;
            return std::nullopt;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                if (beyond) *beyond = -1;
                return std::nullopt;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code > 0xFF) {
            if (beyond) *beyond = code;
            return std::nullopt;
        }
        out += static_cast<char>(code);
        i += 1 + extra;
    }
    return out;
}

std::string PrintableLatin1(std::string_view latin1) {
    std::string shown;
    for (unsigned char c : latin1) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
    }
    return shown;
}

std::string HexBytes(const unsigned char* bytes, std::size_t n) {
    std::string text;
    char cell[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        text += cell;
    }
    return text;
}

std::string HexBytes(std::string_view bytes) {
    return HexBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace korvalith::cli
