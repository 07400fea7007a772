#pragma once

#include <string>

namespace korvalith::cli {

// A file written whole or not at all: the text goes into a new file beside it,
// which is renamed over it when complete. Opened before the work that makes
// the text, so that a destination that can't be written is known first.
class ReplacedFile {
public:
    ReplacedFile() = default;
    ~ReplacedFile();  // removes the new file unless committed
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // false, with the reason, when the file can't be written there.
    bool Open(const std::string& path, std::string& error);
    // Writes the text, syncs it and puts it in the file's place.
    bool Commit(const std::string& text, std::string& error);

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace korvalith::cli
