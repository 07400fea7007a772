#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "link/file_trust.h"

namespace korvalith {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CantBeLookedAt(const std::string& what, int error) {
    return "can't be looked at (" + what + "): " + std::strerror(error);
}

}  // namespace

std::string SystemFileTrust(const std::string& path) {
    // The file a link leads to is what is read; the link's own folder is
    // judged too, as whoever may write it may point the link elsewhere.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return errno == ENOENT || errno == ENOTDIR ? "" : CantBeLookedAt(path, errno);
    }
    const std::string real = resolved;
    std::free(resolved);
    struct stat file {};
    if (stat(real.c_str(), &file) != 0) return CantBeLookedAt(real, errno);
    const PosixOwnership fileFacts{file.st_uid, file.st_mode};
    for (const std::string& folder : {FolderOf(real), FolderOf(path)}) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) return CantBeLookedAt(folder, errno);
        const std::string refusal =
            PosixTrustRefusal(folder, fileFacts, PosixOwnership{info.st_uid, info.st_mode});
        if (!refusal.empty()) return refusal;
    }
    return "";
}

}  // namespace korvalith
