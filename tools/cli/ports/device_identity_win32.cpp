#include <cctype>
#include <string>

#include "tools/cli/ports/com_port_name.h"
#include "tools/cli/ports/device_identity.h"

namespace korvalith::cli {

// "COM3", "com3" and "\\.\COM3" are one port; any other name is compared as
// Windows compares names, whatever the case.
std::string LocalDeviceIdentity(const std::string& device) {
    if (const unsigned long number = ComPortNumber(device)) {
        return "com " + std::to_string(number);
    }
    std::string name;
    for (char c : device) {
        name += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "path " + name;
}

}  // namespace korvalith::cli
