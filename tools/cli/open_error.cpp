#include "tools/cli/open_error.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#endif

namespace korvalith::cli {

std::string OwningGroup([[maybe_unused]] const std::string& path) {
#ifdef _WIN32
    // Windows grants a device to whoever opens it first, not to a group.
    return "";
#else
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
    return std::to_string(info.st_gid);
#endif
}

std::string DescribeOpenError(const std::string& device, int error) {
    switch (error) {
    case EACCES:
    case EPERM: {
        const std::string group = OwningGroup(device);
        if (group.empty()) return "permission denied";
        return "permission denied: join the group '" + group + "' that owns it (sudo usermod -aG " +
               group + " $USER, then log in again)";
    }
    case EBUSY:
    case EAGAIN:
        return "busy: another program holds the port";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device";
    case ENOTTY:
    case EINVAL:
        return "not a serial port (its line settings can't be applied)";
    default:
        return std::strerror(error);
    }
}

}  // namespace korvalith::cli
