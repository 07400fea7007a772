#include "tools/cli/replaced_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/cli/whole_file.h"

namespace korvalith::cli {
namespace {

std::string Reason(int error) { return "can't be written: " + std::string(std::strerror(error)); }

// A name beside the file that nothing else uses.
std::string ProbeName(const std::string& path) {
    for (int i = 0;; ++i) {
        std::string name = path + ".probe-" + std::to_string(i);
        std::error_code ignored;
        if (!std::filesystem::exists(name, ignored)) return name;
    }
}

}  // namespace

bool ReplacedFile::Open(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (fs::is_directory(status)) {
        error = "is a folder, not a file";
        return false;
    }
    // Renaming over a read-only file would work; its owner meant it not to.
    if (fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        error = Reason(EACCES);
        return false;
    }
    // The folder must take the new file that is renamed into place.
    const std::string probe = ProbeName(path);
    std::FILE* file = std::fopen(probe.c_str(), "wbx");
    if (!file) {
        error = Reason(errno);
        return false;
    }
    std::fclose(file);
    std::remove(probe.c_str());
    path_ = path;
    return true;
}

bool ReplacedFile::Commit(const std::string& text, std::string& error) {
    return WriteFileWhole(path_, text, error);
}

}  // namespace korvalith::cli
