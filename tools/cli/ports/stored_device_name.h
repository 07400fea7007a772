#pragma once

#include <string>

namespace korvalith::cli {

// The name `ports assign` stores for a device: a network device's URL as
// given; else a character device, named by the link under byIdDir that
// leads to it where there is one (it outlives replugging), else by its
// absolute path. Empty with the reason when the device is refused.
struct StoredName {
    std::string name;
    std::string refusal;
};
StoredName NameToStore(const std::string& device, const std::string& byIdDir = "/dev/serial/by-id");

}  // namespace korvalith::cli
