#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvalith::cli {

// What a device name stands for, however it is spelled: a local device by the
// device itself (a link and its target, a path with ".." in it, Port 1 and
// the path it resolves to give one identity), a network device by its host
// and port (the host's case, a final dot, the scheme and zeros before the
// port make no difference: one server port is one serial line). A name that
// stands for nothing yet is taken by its path. Nothing is opened, and no
// name is looked up on the network.
std::string DeviceIdentity(const std::string& device);

// DeviceIdentity of a name that is no network device's, one for each platform.
std::string LocalDeviceIdentity(const std::string& device);

// Two names, by their index, that stand for one device.
struct SameDevice {
    std::size_t first;
    std::size_t second;
};

// The first two of `devices` that stand for one device; nothing when each
// stands for its own.
std::optional<SameDevice> FindSameDevice(const std::vector<std::string>& devices);

// The refusal's reason, for the second name: "the same device as FIRST; ...".
std::string SameDeviceReason(const std::string& first);

}  // namespace korvalith::cli
