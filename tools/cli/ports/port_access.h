#pragma once

#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace korvalith::cli {

// Whether this user can open a device now, and if not why.
enum class PortAccess {
    kOpenable,
    kNoSuchDevice,
    kBusy,  // held by another program
    kPermission,
    kNotSerial,   // there, but not a serial device
    kNotChecked,  // a network device: nothing to open without talking to it
    kOther,
};

// "ok", "noSuchDevice", "busy", "permission", "notSerial", "notChecked", "other".
const char* PortAccessName(PortAccess access);

struct AccessReport {
    PortAccess access = PortAccess::kOther;
    bool present = false;
    std::string reason;  // empty when openable; for kPermission it carries the advice
    // Whether the driver took the request for low latency that the link makes
    // at every open; nullopt where nothing was asked.
    std::optional<bool> lowLatencyGranted;
};

// Opens the device the way the link does (exclusively, asking for low
// latency) and closes it again at once, without touching its line settings.
AccessReport CheckPortAccess(const std::string& device);

#ifndef _WIN32
// A device's owner, group and mode, and who is asking.
struct DeviceOwnership {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string ownerName;
    std::string groupName;
};
struct Requester {
    uid_t uid = 0;
    std::vector<gid_t> sessionGroups;  // the groups this process runs with
    std::vector<gid_t> accountGroups;  // the groups the account is in (after a new login)
};

DeviceOwnership OwnershipOf(const std::string& device);  // all zero when it can't be looked at
Requester CurrentRequester();

// What would let the requester open a device that refused it: join its group
// only when the group may read and write it (and is not root's); else say
// what would help instead.
std::string PermissionAdvice(const DeviceOwnership& device, const Requester& requester);
#endif

}  // namespace korvalith::cli
