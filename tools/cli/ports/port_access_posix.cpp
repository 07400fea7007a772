#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/net/net_address.h"
#include "link/posix/low_latency.h"
#include "tools/cli/ports/port_access.h"

namespace korvalith::cli {
namespace {

bool Contains(const std::vector<gid_t>& groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::string ModeText(const DeviceOwnership& device) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(device.mode & 07777));
    return std::string("mode ") + mode + " " + device.ownerName + ":" + device.groupName;
}

AccessReport Report(PortAccess access, bool present, std::string reason) {
    return {access, present, std::move(reason), std::nullopt};
}

}  // namespace

std::string PermissionAdvice(const DeviceOwnership& device, const Requester& requester) {
    const mode_t rw = S_IRUSR | S_IWUSR;
    const mode_t groupRw = S_IRGRP | S_IWGRP;
    if (requester.uid == device.owner) {
        if ((device.mode & rw) != rw) {
            return "you own it but its " + ModeText(device) +
                   " does not let you read and write it: chmod u+rw it";
        }
        return "you own it and may read and write it: something else refuses (an ACL or a "
               "security module)";
    }
    const std::string group = "'" + device.groupName + "'";
    if ((device.mode & groupRw) == groupRw && device.group != 0) {
        if (Contains(requester.sessionGroups, device.group)) {
            return "this session is in the group " + group +
                   " that may read and write it: something else refuses (an ACL or a security "
                   "module)";
        }
        if (Contains(requester.accountGroups, device.group)) {
            return "you are in the group " + group +
                   " that may read and write it, but this session is not yet: log out and in "
                   "again (or start a shell with 'newgrp " +
                   device.groupName + "')";
        }
        return "join the group " + group + " that may read and write it (sudo usermod -aG " +
               device.groupName + " $USER, then log in again)";
    }
    // Joining the group would not help: it may not both read and write, or it
    // is root's own.
    return "its " + ModeText(device) + " lets only " +
           ((device.mode & groupRw) == groupRw ? device.ownerName + " and the group " + group
                                               : device.ownerName) +
           " read and write it, and joining " + group +
           " is not the way: have the administrator give serial devices to a group such as "
           "'dialout' with mode 0660 (a udev rule), then join that group, or run the tool as " +
           device.ownerName;
}

DeviceOwnership OwnershipOf(const std::string& device) {
    DeviceOwnership ownership;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return ownership;
    ownership.owner = info.st_uid;
    ownership.group = info.st_gid;
    ownership.mode = info.st_mode;
    const passwd* user = getpwuid(info.st_uid);
    ownership.ownerName = user ? user->pw_name : std::to_string(info.st_uid);
    const group* owners = getgrgid(info.st_gid);
    ownership.groupName = owners ? owners->gr_name : std::to_string(info.st_gid);
    return ownership;
}

Requester CurrentRequester() {
    Requester requester;
    requester.uid = geteuid();
    requester.sessionGroups.push_back(getegid());
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        const int got = getgroups(n, groups.data());
        if (got > 0)
            requester.sessionGroups.insert(requester.sessionGroups.end(), groups.begin(),
                                           groups.begin() + got);
    }
    if (const passwd* user = getpwuid(requester.uid)) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            (void)getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        requester.accountGroups = groups;
    }
    return requester;
}

AccessReport CheckPortAccess(const std::string& device) {
    if (net::IsNetworkDeviceName(device)) {
        return Report(PortAccess::kNotChecked, false, "a network device: only --probe talks to it");
    }
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        return Report(PortAccess::kNoSuchDevice, false, "no such device");
    }
    if (!S_ISCHR(info.st_mode)) {
        return Report(PortAccess::kNotSerial, true, "not a character device");
    }
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            return Report(
                PortAccess::kPermission, true,
                "permission denied: " + PermissionAdvice(OwnershipOf(device), CurrentRequester()));
        case EBUSY:
            return Report(PortAccess::kBusy, true, "busy: another program holds the port");
        case ENXIO:
        case ENODEV:
            return Report(PortAccess::kNoSuchDevice, true,
                          "no such device: the node is there but no hardware answers behind it");
        default:
            return Report(PortAccess::kOther, true, std::strerror(error));
        }
    }
    AccessReport report = Report(PortAccess::kOpenable, true, "");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        report = Report(PortAccess::kBusy, true, "busy: another program holds the port");
    } else if (termios tio{}; tcgetattr(fd, &tio) != 0) {
        report = Report(PortAccess::kNotSerial, true,
                        "not a serial port (its line settings can't be read)");
    } else {
        report.lowLatencyGranted = RequestLowLatency(fd);
    }
    (void)close(fd);
    return report;
}

}  // namespace korvalith::cli
