#include "link/net/net_address.h"
#include "tools/cli/ports/com_port_name.h"
#include "tools/cli/ports/stored_device_name.h"

namespace korvalith::cli {

// A network URL as given; a COM port by its plain name (COM12), which the
// link opens under \\.\ whatever its number. Windows gives a port no lasting
// name of its own, so nothing outlives a change of adapter here.
StoredName NameToStore(const std::string& device, const std::string& /*byIdDir*/) {
    if (net::IsNetworkDeviceName(device)) return {device, ""};
    const unsigned long number = ComPortNumber(device);
    if (number == 0) return {"", "is not a COM port (COM1, COM12, \\\\.\\COM12)"};
    return {"COM" + std::to_string(number), ""};
}

}  // namespace korvalith::cli
