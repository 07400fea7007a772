#pragma once

#include <string>

namespace korvalith::cli {

// The number of a COM port's name: "COM12", "com3" or "\\.\COM12" (any case);
// 0 for any other name. Windows only names its serial ports so.
unsigned long ComPortNumber(std::string name);

}  // namespace korvalith::cli
