#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "tools/cli/ports/device_identity.h"

namespace korvalith::cli {

std::string LocalDeviceIdentity(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) == 0) {
        // A device node by the device it is; any other file by the file.
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
            return "device " + std::to_string(info.st_mode & S_IFMT) + ":" +
                   std::to_string(info.st_rdev);
        }
        return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    // Not there yet (a fixture waited for by its name): the path, with the
    // links on the way that exist followed.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(device, ec);
    if (ec) return "path " + device;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return "path " + (ec ? absolute.lexically_normal() : canonical).string();
}

}  // namespace korvalith::cli
