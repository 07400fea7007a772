#include "tools/cli/ports/open_error.h"

#include <cstring>

#ifdef _WIN32
#include "tools/common/windows_error.h"
#else
#include <grp.h>
#include <sys/stat.h>
#endif

#include "link/net/net_address.h"
#include "tools/cli/ports/port_access.h"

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

std::string DescribeOpenError(const std::string& device, const OpenError& error) {
    if (net::IsNetworkDeviceName(device) && !error.detail.empty()) return error.detail;
    switch (error.kind) {
    case OpenFailure::kPermission: {
#ifdef _WIN32
        return "permission denied";
#else
        struct stat info {};
        if (stat(device.c_str(), &info) != 0) return "permission denied";
        return "permission denied: " + PermissionAdvice(OwnershipOf(device), CurrentRequester());
#endif
    }
    case OpenFailure::kBusy:
        return "busy: another program holds the port";
    case OpenFailure::kNoSuchDevice:
        return "no such device";
    case OpenFailure::kSettingsRefused:
        return "not a serial port (its line settings can't be applied)";
    case OpenFailure::kNotSupported:
        return "not a device this build can open" +
               (error.detail.empty() ? std::string() : " (" + error.detail + ")");
    case OpenFailure::kNameNotFound:
        return "host name not found";
    case OpenFailure::kRefused:
        return "connection refused";
    case OpenFailure::kNoRoute:
        return "no route to the host";
    case OpenFailure::kTimedOut:
        return "no answer within the time allowed";
    case OpenFailure::kNone:
    case OpenFailure::kOther:
        break;
    }
#ifdef _WIN32
    // Below a network device the code is a socket error, else GetLastError's;
    // the system words both.
    return tools::WindowsErrorText(static_cast<unsigned long>(error.systemCode));
#else
    return std::strerror(error.systemCode);
#endif
}

}  // namespace korvalith::cli
