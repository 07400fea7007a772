/*
 * Tells from a folder's mode bits and owner whether a file in it may be another user's doing.
 * PutThereByAnother builds on InSharedFolder, which builds on FolderOf.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/shared_folder.h"

namespace korvalith::tools {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool InSharedFolder(const std::string& path, uid_t* owner) {
    struct stat folder {};
    // A folder that can't be examined counts as not shared, and *owner is left unset.
    if (stat(FolderOf(path).c_str(), &folder) != 0) return false;
    if (owner != nullptr) *owner = folder.st_uid;
    // Both bits are needed: mode 1777 passes, 0777 and 0755 do not.
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

bool PutThereByAnother(const std::string& path, uid_t owner) {
    uid_t folderOwner = 0;
    if (!InSharedFolder(path, &folderOwner)) return false;
    return owner != geteuid() && owner != folderOwner;
}

}  // namespace korvalith::tools
