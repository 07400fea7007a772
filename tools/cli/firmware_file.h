#pragma once

#include <string>

#include "tools/cli/console.h"
#include "unit/firmware_image.h"

namespace korvalith::cli {

// Loads an Intel HEX file into the image. kExitDone, or kExitFile after one
// error line naming the file and what is wrong with it.
int LoadFirmwareFile(const std::string& file, FirmwareImage& image, const Console& console);

}  // namespace korvalith::cli
