#pragma once

#include <string>

namespace korvalith::cli {

// The name `ports assign` stores for a device: a network URL (it holds "://")
// as given; else a character device, named by the link under byIdDir that
// leads to it where there is one (it outlives replugging), else by its
// absolute path. Empty with the reason when the device is refused.
struct StoredName {
    std::string name;
    std::string refusal;
};
StoredName NameToStore(const std::string& device, const std::string& byIdDir = "/dev/serial/by-id");

// Replaces the file with the text in one step (a temporary file beside it,
// synced, renamed over it), making its folder when needed. Empty, or the reason.
std::string WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace korvalith::cli
