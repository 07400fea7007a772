#include <cctype>

#include "tools/cli/ports_assign.h"

namespace korvalith::cli {
namespace {

// The number of "COMn" or "\\.\COMn" (any case), or 0 for any other name.
unsigned long ComNumber(std::string name) {
    if (name.starts_with("\\\\.\\")) name.erase(0, 4);
    if (name.size() < 4 || name.size() > 6) return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    }
    unsigned long number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return number;
}

}  // namespace

// A network URL as given; a COM port by its plain name (COM12), which the
// link opens under \\.\ whatever its number. Windows gives a port no lasting
// name of its own, so nothing outlives a change of adapter here.
StoredName NameToStore(const std::string& device, const std::string& /*byIdDir*/) {
    if (device.find("://") != std::string::npos) return {device, ""};
    const unsigned long number = ComNumber(device);
    if (number == 0) return {"", "is not a COM port (COM1, COM12, \\\\.\\COM12)"};
    return {"COM" + std::to_string(number), ""};
}

}  // namespace korvalith::cli
