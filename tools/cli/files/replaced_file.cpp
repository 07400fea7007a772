#include "tools/cli/files/replaced_file.h"

#include "tools/common/whole_file.h"

namespace korvalith::cli {

bool ReplacedFile::Open(const std::string& path, std::string& error) {
    if (!tools::CheckReplaceable(path, error)) return false;
    path_ = path;
    return true;
}

bool ReplacedFile::Commit(const std::string& text, std::string& error) {
    return tools::WriteFileWhole(path_, text, error);
}

}  // namespace korvalith::cli
