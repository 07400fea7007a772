#include "tools/cli/firmware_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "tools/cli/exit_codes.h"
#include "tools/cli/file_subject.h"
#include "unit/hex_loader.h"

namespace korvalith::cli {
namespace {

std::string Incomplete(const FirmwareImage& image) {
    return "not a complete Intel HEX file: a line that does not begin with ':', "
           "no end-of-file record, or more than " +
           std::to_string(kImageCapacity) + " words (stopped after " +
           std::to_string(image.wordCount) + " words)";
}

}  // namespace

int LoadFirmwareFile(const std::string& file, FirmwareImage& image, const Console& console) {
    if (IsStandardStream(file)) {
        if (LoadHexStream(stdin, image)) return kExitDone;
        console.Error(FileSubject(file), Incomplete(image));
        return kExitFile;
    }
    if (LoadHexFile(file.c_str(), image)) return kExitDone;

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
