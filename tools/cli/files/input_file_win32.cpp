#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <io.h>

#include "tools/cli/files/input_file.h"

namespace korvalith::cli {

// Windows has no signal that breaks into a read: Ctrl+C is seen between
// reads, each of a block at most.
InputFile::InputFile(std::function<bool()> stopped) : stopped_(std::move(stopped)) {}

InputFile::~InputFile() {
    if (stream_ && ownsFd_) std::fclose(stream_);
}

bool InputFile::Open(const std::string& name, std::string& error) {
    if (name == "-") {
        // The file's bytes as they are: no CR LF turned into LF, no end at 0x1A.
        _setmode(_fileno(stdin), _O_BINARY);
        stream_ = stdin;
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) {
        error = kIsAFolder;
        return false;
    }
    stream_ = std::fopen(name.c_str(), "rb");
    if (!stream_) {
        error = std::strerror(errno);
        return false;
    }
    ownsFd_ = true;
    return true;
}

long InputFile::Read(char* buffer, std::size_t size) {
    if (stopped_ && stopped_()) {
        stoppedNow_ = true;
        errno = EINTR;
        return -1;
    }
    const std::size_t got = std::fread(buffer, 1, size, stream_);
    if (got == 0 && std::ferror(stream_)) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<long>(got);
}

std::FILE* InputFile::Stream() { return stream_; }

}  // namespace korvalith::cli
