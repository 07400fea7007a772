#pragma once

#include <string>
#include <string_view>

namespace korvalith::line {

// Why `text` can't name a station, an operator or a lot ("is empty", "is
// longer than 128 bytes", "holds a control character", "is not UTF-8
// text"), or empty when it can. A name goes into every record and onto a
// terminal: no control character (C0, DEL, C1) is taken.
std::string NameProblem(std::string_view text);

}  // namespace korvalith::line
