/*
 * Turns each device name into a text that is equal for two spellings of one device, then compares
 * these texts pairwise to find a device named twice. Network names are normalised here, and others
 * go to the platform's LocalDeviceIdentity.
 */
#include "tools/cli/ports/device_identity.h"

#include <cctype>

#include "link/net/net_address.h"

namespace korvalith::cli {

std::string DeviceIdentity(const std::string& device) {
    if (!net::IsNetworkDeviceName(device)) return LocalDeviceIdentity(device);
    std::string why;
    const auto address = net::ParseNetAddress(device, why);
    // Refused when it is opened; as given until then.
    if (!address) return "url " + device;
    std::string host;
    for (char c : address->host)
        host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A host that is only "." stays as it is, so the host is not emptied.
    if (host.size() > 1 && host.back() == '.') host.pop_back();
    // Going through a number drops leading zeros: "04001" and "4001" both end in 4001.
    return "net [" + host + "]:" + std::to_string(std::stoul(address->port));
}

std::optional<SameDevice> FindSameDevice(const std::vector<std::string>& devices) {
    std::vector<std::string> identities;
    identities.reserve(devices.size());
    for (const std::string& device : devices) identities.push_back(DeviceIdentity(device));
    // The outer loop walks the later index, so the earliest repeat wins: for A, B, B, A the result
    // is 1 and 2, not 0 and 3.
    for (std::size_t second = 1; second < identities.size(); ++second) {
        for (std::size_t first = 0; first < second; ++first) {
            if (identities[first] == identities[second]) return SameDevice{first, second};
        }
    }
    return std::nullopt;
}

std::string SameDeviceReason(const std::string& first) {
    return "the same device as " + first + "; give each device one --port";
}

}  // namespace korvalith::cli
