#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/common/printable_text.h"

namespace korvalith::cli {

// The unit's texts (start-up text, version bytes) are one byte per character,
// Latin-1; terminals and JSON speak UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// The Latin-1 bytes of a UTF-8 text; nullopt when it holds a character beyond
// U+00FF (the code point goes to *beyond) or is not valid UTF-8 (*beyond = -1).
std::optional<std::string> Utf8ToLatin1(std::string_view utf8, long* beyond = nullptr);

// For a terminal: Latin-1 shown as UTF-8, control characters as \xNN.
std::string PrintableLatin1(std::string_view latin1);

// For a terminal: text from outside with its control characters, bytes that
// are not UTF-8 and invisible characters escaped (tools/common, which the
// simulator shares).
using tools::Printable;

// "02 EB 31" for bytes on the line.
std::string HexBytes(const unsigned char* bytes, std::size_t n);
std::string HexBytes(std::string_view bytes);

}  // namespace korvalith::cli
