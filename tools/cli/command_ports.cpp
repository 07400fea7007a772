#include "link/serial_link.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"
#include "tools/cli/serial_ports.h"

namespace korvalith::cli {

int RunPorts(const Invocation& invocation, const Console& console) {
    const std::vector<SerialPortEntry> ports = ListSerialPorts();
    const std::string port1 = PortDeviceName(1);
    const std::string port2 = PortDeviceName(2);

    if (invocation.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SerialPortEntry& port : ports) {
            list.push_back({{"device", port.device},
                            {"byId", port.byId},
                            {"group", port.group},
                            {"uartChecked", port.checked}});
        }
        PrintJson(console.out, {{"ports", list}, {"port1", port1}, {"port2", port2}});
        return kExitDone;
    }

    if (ports.empty()) console.out << "No serial devices found\n";
    for (const SerialPortEntry& port : ports) {
        console.out << port.device;
        if (!port.group.empty()) console.out << "  group " << port.group;
        if (!port.checked) console.out << "  (can't be opened to check for a UART)";
        for (const std::string& name : port.byId) console.out << "  " << name;
        console.out << '\n';
    }
    console.out << "Port 1: " << port1 << " (KORVALITH_PORT1)\n"
                << "Port 2: " << port2 << " (KORVALITH_PORT2)\n"
                << std::flush;
    return kExitDone;
}

}  // namespace korvalith::cli
