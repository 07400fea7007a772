#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/cli/limits.h"

namespace korvalith::cli {

// A file a command reads from start to end (a firmware file, a log), or stdin
// for "-". Whatever it is (a disk file, a pipe whose writer never writes, a
// FIFO that has no writer yet, a device), every wait for its bytes ends within
// kInputStopCheck of `stopped` saying yes: the read then fails with EINTR.
class InputFile {
public:
    explicit InputFile(std::function<bool()> stopped);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with the reason: the system's words, or "is a folder, not a file".
    // Stopped() tells a stop from a file that can't be read.
    bool Open(const std::string& name, std::string& error);
    // Up to `size` bytes: how many, 0 at the end, -1 with errno on an error
    // (EINTR after a stop).
    long Read(char* buffer, std::size_t size);
    // The file as a stdio stream on Read, for the HEX loader; it belongs to
    // this object. nullptr when none could be made.
    std::FILE* Stream();
    // A read (or the open) ended because of a stop.
    bool Stopped() const { return stoppedNow_; }

private:
    std::function<bool()> stopped_;
    bool stoppedNow_ = false;
    int fd_ = -1;
    bool ownsFd_ = false;
    std::FILE* stream_ = nullptr;
};

// Open's reason for a folder.
inline constexpr const char* kIsAFolder = "is a folder, not a file";

// An input file as a stream buffer, for the readers that take std::istream.
// A read error ends the stream as its end would; Failed() then says so, with
// the system's error in Error().
class InputFileBuffer : public std::streambuf {
public:
    explicit InputFileBuffer(InputFile& file) : file_(file), buffer_(64 * 1024) {}
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }

protected:
    int_type underflow() override;

private:
    InputFile& file_;
    std::vector<char> buffer_;
    int error_ = 0;
};

}  // namespace korvalith::cli
