#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "link/net/net_address.h"
#include "tools/cli/ports/stored_device_name.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

std::string KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a device";
}

}  // namespace

StoredName NameToStore(const std::string& device, const std::string& byIdDir) {
    if (net::IsNetworkDeviceName(device)) return {device, ""};
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return {"", std::strerror(errno)};
    if (!S_ISCHR(info.st_mode))
        return {"", "is " + KindOf(info.st_mode) + ", not a character device"};

    std::error_code ec;
    const fs::path given = fs::absolute(device, ec).lexically_normal();
    if (given.parent_path() == fs::path(byIdDir).lexically_normal()) return {given.string(), ""};
    // The link whose target is the same node; sorted, so the choice is stable.
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(byIdDir, ec)) links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        struct stat target {};
        if (stat(link.c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == info.st_rdev) {
            return {link.string(), ""};
        }
    }
    return {given.string(), ""};
}

}  // namespace korvalith::cli
