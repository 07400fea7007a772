#pragma once

#include <string>

#include "unit/boot_loader.h"

namespace korvalith {

// "BootLoader Version: x.x   Application Version: x.x" with the four version
// bytes in place of the x's, unconverted; the line ends at the first 0x00 byte.
// The result holds one char per byte (Latin-1).
std::string ComposeVersionLine(const VersionBytes& bytes);

}  // namespace korvalith
