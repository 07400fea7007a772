#pragma once

#include <string>

#include "tools/cli/console.h"
#include "unit/firmware_image.h"

namespace korvalith::cli {

// Loads an Intel HEX file into the image. kExitDone, or kExitFile after one
// error line naming the file and what is wrong with it.
// With `sha256`, the SHA-256 of the file's bytes goes there.
int LoadFirmwareFile(const std::string& file, FirmwareImage& image, const Console& console,
                     std::string* sha256 = nullptr);

}  // namespace korvalith::cli
