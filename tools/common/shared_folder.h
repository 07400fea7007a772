// POSIX only: the kernel's rule for names in a folder anyone may write to.
#pragma once

#include <string>

#include <sys/types.h>

namespace korvalith::tools {

// The folder a path's last part is in: "." for a bare name, "/" for "/x".
std::string FolderOf(const std::string& path);

// In a sticky folder that anyone may write to (the system's temporary
// folder) a name may have been put there by any user, pointing wherever they
// chose or holding what they wrote. The kernel, where protected_symlinks,
// protected_regular and protected_fifos are on, follows a link there or
// opens an existing file there for writing only when it is the caller's own
// or the folder owner's; these make the same rule whatever the machine's
// settings, for a program that may run as root.

// Whether the path's folder is such a folder; its owner in *owner.
bool InSharedFolder(const std::string& path, uid_t* owner = nullptr);

// Whether something owned by `owner` at `path` was put there by another user:
// the folder is a shared one and `owner` is neither this process (its
// effective user) nor the folder's owner.
bool PutThereByAnother(const std::string& path, uid_t owner);

}  // namespace korvalith::tools
