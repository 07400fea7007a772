#pragma once

#include <string>

namespace korvalith::tools {

// The system's own words for a GetLastError() code, without the trailing
// line break and with the code: "Access is denied. (error 5)". Windows only.
std::string WindowsErrorText(unsigned long code);

}  // namespace korvalith::tools
