// korvalith-cli's files/: the firmware file, JSON records, whole-file writes and hashing.
#pragma once

#include <string>

#include "tools/cli/output/console.h"
#include "unit/firmware_image.h"
#include "unit/hex_diagnostics.h"

namespace korvalith::cli {

// Loads an Intel HEX file into the image. kExitDone, or kExitFile after one
// error line naming the file and why the load failed, with the line where one
// applies. The diagnostics say what a successful load passed over. A file of
// "-" is stdin. With `sha256`, the SHA-256 of the file's bytes goes there, of
// the bytes as the load read them (the whole file, read once); empty when the
// file could not be read.
int LoadFirmwareFile(const std::string& file, FirmwareImage& image, const Console& console,
                     HexDiagnostics& diagnostics, std::string* sha256 = nullptr);

// Why a load failed, in words: "line 3 does not begin with ':'".
std::string DescribeHexFailure(const HexDiagnostics& diagnostics, const FirmwareImage& image);

}  // namespace korvalith::cli
