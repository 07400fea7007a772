#pragma once

#include <string>
#include <string_view>

namespace korvalith::tools {

// For a terminal: UTF-8 text from outside (a file or device name, a reason
// that quotes a file) as it is, but control characters as \xNN (C1 ones as
// \u0080 to \u009F) and bytes that are not UTF-8 as \xNN, so that no escape
// sequence reaches the terminal; and the invisible characters that reorder
// or hide text (U+202E, U+2066 to U+2069, U+200B to U+200F, U+FEFF, ...) as
// \u202E, so that a name reads as it is. Every program's messages use it:
// korvalith-cli's (tools/cli/output/text_encoding.h) and korvalith-sim's.
std::string Printable(std::string_view text);

}  // namespace korvalith::tools
