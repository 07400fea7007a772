#pragma once

#include <string>
#include <string_view>

namespace korvalith::cli {

// Text for an HTML page, in an element or a quoted attribute: & < > " '
// as character references.
std::string HtmlEscaped(std::string_view text);

}  // namespace korvalith::cli
