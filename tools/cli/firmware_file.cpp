#include "tools/cli/firmware_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>

#include "tools/cli/exit_codes.h"
#include "tools/cli/file_subject.h"
#include "tools/cli/sha256.h"
#include "unit/hex_loader.h"

namespace korvalith::cli {
namespace {

std::string Incomplete(const FirmwareImage& image) {
    return "not a complete Intel HEX file: a line that does not begin with ':', "
           "no end-of-file record, or more than " +
           std::to_string(kImageCapacity) + " words (stopped after " +
           std::to_string(image.wordCount) + " words)";
}

std::string Contents(std::istream& stream) {
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

int LoadFirmwareFile(const std::string& file, FirmwareImage& image, const Console& console,
                     std::string* sha256) {
    if (IsStandardStream(file)) {
        // Read whole first: the digest must be of the bytes that were loaded.
        std::string text = Contents(std::cin);
        if (sha256) *sha256 = Sha256Hex(text);
        std::FILE* stream = fmemopen(text.data(), text.size(), "r");
        const int loaded = stream && LoadHexStream(stream, image);
        if (stream) std::fclose(stream);
        if (loaded) return kExitDone;
        console.Error(FileSubject(file), Incomplete(image));
        return kExitFile;
    }
    if (LoadHexFile(file.c_str(), image)) {
        if (sha256) {
            std::ifstream stream(file, std::ios::binary);
            *sha256 = Sha256Hex(Contents(stream));
        }
        return kExitDone;
    }

    // The loader only says that it failed; tell the person why.
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
        console.Error(file, std::strerror(errno));
    } else if (S_ISDIR(info.st_mode)) {
        console.Error(file, "is a folder, not a file");
    } else if (std::FILE* probe = std::fopen(file.c_str(), "r"); probe == nullptr) {
        console.Error(file, std::strerror(errno));
    } else {
        std::fclose(probe);
        console.Error(file, Incomplete(image));
    }
    return kExitFile;
}

}  // namespace korvalith::cli
