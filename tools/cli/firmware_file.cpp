#include "tools/cli/firmware_file.h"

#include <cstring>

#include "tools/cli/exit_codes.h"
#include "unit/hex_loader.h"

namespace korvalith::cli {
namespace {

std::string Line(std::size_t line) { return "line " + std::to_string(line); }

}  // namespace

std::string DescribeHexFailure(const HexDiagnostics& d, const FirmwareImage& image) {
    switch (d.failure) {
    case HexFailure::kNone:
        return "";
    case HexFailure::kCannotOpen:
        return std::strerror(d.openError);
    case HexFailure::kNotAFile:
        return "is a folder, not a file";
    case HexFailure::kEmptyFile:
        return "the file is empty";
    case HexFailure::kReadError:
        return std::string("read error: ") + std::strerror(d.openError);
    case HexFailure::kNoColon:
        return Line(d.failureLine) + " does not begin with ':'";
    case HexFailure::kLineTooLong:
        return Line(d.failureLine) + " is longer than the 254 characters a record line may hold";
    case HexFailure::kRecordCutShort:
        return Line(d.failureLine) + " holds fewer characters than its record asks for";
    case HexFailure::kTooManyWords:
        return Line(d.failureLine) + " goes beyond the " + std::to_string(kImageCapacity) +
               " words an image holds";
    case HexFailure::kNoEndOfFile: {
        std::string reason =
            "no end-of-file record (stopped after " + std::to_string(image.wordCount) + " words)";
        if (d.skippedEndOfFileLine != 0) {
            reason += "; the one on " + Line(d.skippedEndOfFileLine) +
                      " is passed over as the line after an extended address record";
        }
        return reason;
    }
    }
    return "not an Intel HEX file";
}

int LoadFirmwareFile(const std::string& file, FirmwareImage& image, const Console& console,
                     HexDiagnostics& diagnostics) {
    if (LoadHexFile(file.c_str(), image, diagnostics)) return kExitDone;
    console.Error(file, DescribeHexFailure(diagnostics, image));
    return kExitFile;
}

}  // namespace korvalith::cli
