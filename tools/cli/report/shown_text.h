#pragma once

#include <string>
#include <string_view>

namespace korvalith::cli {

// Text from a log as a terminal or a page may show it: UTF-8 as it is, but
// control characters (C0, DEL, C1) and bytes that are not UTF-8 as \xNN, so
// that no escape sequence reaches a terminal.
std::string Shown(std::string_view text);

}  // namespace korvalith::cli
