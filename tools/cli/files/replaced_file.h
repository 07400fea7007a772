#pragma once

#include <string>

namespace korvalith::cli {

// A file written whole or not at all (tools::WriteFileWhole), checked before
// the work that makes its text, so that a destination that can't be written
// is known first.
class ReplacedFile {
public:
    ReplacedFile() = default;
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // false, with the reason, when the file can't be written there: a folder,
    // a device or anything else that is not a regular file, a read-only file,
    // a folder that takes no new file.
    bool Open(const std::string& path, std::string& error);
    // Writes the text beside the file, syncs it and puts it in the file's
    // place (through a symbolic link, keeping the file's permissions).
    bool Commit(const std::string& text, std::string& error);

private:
    std::string path_;
};

}  // namespace korvalith::cli
