#include "tools/cli/firmware_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "tools/cli/exit_codes.h"
#include "tools/cli/file_subject.h"
#include "tools/cli/sha256.h"
#include "unit/hex_loader.h"

namespace korvalith::cli {
namespace {

std::string Line(std::size_t line) { return "line " + std::to_string(line); }

std::string Contents(std::istream& stream) {
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A stream that reads the text.
std::FILE* OpenInMemory(std::string& text) {
#ifdef _WIN32
    // No memory streams here: a temporary file, removed when closed ("D").
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("korvalith-stdin-" + std::to_string(GetCurrentProcessId())))
                                 .string();
    std::FILE* stream = std::fopen(path.c_str(), "w+bD");
    if (!stream) return nullptr;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
        std::fclose(stream);
        return nullptr;
    }
    std::rewind(stream);
    return stream;
#else
    return fmemopen(text.data(), text.size(), "r");
#endif
}

// stdin is read whole first: the digest must be of the bytes that were loaded.
int LoadStandardInput(FirmwareImage& image, HexDiagnostics& diagnostics, std::string* sha256) {
#ifdef _WIN32
    // The file's bytes as they are: no CR LF turned into LF, no end at 0x1A.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string text = Contents(std::cin);
    if (sha256) *sha256 = Sha256Hex(text);
    if (text.empty()) {
        diagnostics.failure = HexFailure::kEmptyFile;
        return 0;
    }
    std::FILE* stream = OpenInMemory(text);
    if (!stream) {
        diagnostics.failure = HexFailure::kReadError;
        diagnostics.openError = errno;
        return 0;
    }
    const int loaded = LoadHexStream(stream, image, diagnostics);
    std::fclose(stream);
    return loaded;
}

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
                     HexDiagnostics& diagnostics, std::string* sha256) {
    const int loaded = IsStandardStream(file) ? LoadStandardInput(image, diagnostics, sha256)
                                              : LoadHexFile(file.c_str(), image, diagnostics);
    if (!loaded) {
        console.Error(FileSubject(file), DescribeHexFailure(diagnostics, image));
        return kExitFile;
    }
    if (sha256 && !IsStandardStream(file)) {
        std::ifstream stream(file, std::ios::binary);
        *sha256 = Sha256Hex(Contents(stream));
    }
    return kExitDone;
}

}  // namespace korvalith::cli
