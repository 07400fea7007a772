#include "tools/cli/files/firmware_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/input_file.h"
#include "tools/cli/files/sha256.h"
#include "tools/cli/stop_signals.h"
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
    case HexFailure::kFileTooLarge:
        return "is larger than " + std::to_string(kMaxHexFileBytes / (1024 * 1024)) +
               " MiB, more than any firmware file holds; nothing was loaded";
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
                     HexDiagnostics& diagnostics, std::string* sha256) {
    // The digest is of the bytes the load read, as it read them: a pipe can't
    // be read again, and a file may be rewritten between two reads.
    std::optional<Sha256> hash;
    HexBytesSeen seen;
    if (sha256) {
        hash.emplace();
        seen = [&hash](const char* bytes, std::size_t count) { hash->Add(bytes, count); };
    }
    // stdin is loaded as it comes, never stored whole: the memory a load
    // takes follows the image, not the file.
    InputFile input([] { return StopSignal() != 0; });
    std::string error;
    if (!input.Open(file, error)) {
        diagnostics = HexDiagnostics{};
        diagnostics.failure = HexFailure::kCannotOpen;
        if (sha256) sha256->clear();
        console.Error(FileSubject(file), error);
        return kExitFile;
    }
    const int loaded = LoadHexStream(input.Stream(), image, diagnostics, seen);
    if (input.Stopped()) {
        if (sha256) sha256->clear();
        console.Error(FileSubject(file),
                      "stopped by " + StopCause() + " while reading it: the unit is unchanged");
        return StopExitCode();
    }
    // A file that failed part-way has no digest.
    const bool read = diagnostics.failure != HexFailure::kCannotOpen &&
                      diagnostics.failure != HexFailure::kReadError &&
                      diagnostics.failure != HexFailure::kFileTooLarge;
    if (sha256) *sha256 = read ? hash->Hex() : "";
    if (!loaded) {
        console.Error(FileSubject(file), DescribeHexFailure(diagnostics, image));
        return kExitFile;
    }
    return kExitDone;
}

}  // namespace korvalith::cli
