#include "tools/cli/open_error.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>

#include "tools/cli/port_access.h"

namespace korvalith::cli {

std::string OwningGroup(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
    return std::to_string(info.st_gid);
}

std::string DescribeOpenError(const std::string& device, int error) {
    switch (error) {
    case EACCES:
    case EPERM: {
        struct stat info {};
        if (stat(device.c_str(), &info) != 0) return "permission denied";
        return "permission denied: " + PermissionAdvice(OwnershipOf(device), CurrentRequester());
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
