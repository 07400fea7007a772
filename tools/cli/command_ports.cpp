/*
 * Lists the serial devices on the machine and explains what Port 1 and Port 2 come to, with an
 * optional handshake on each. Explain gathers everything about one port into a PortExplained:
 * assignment, access, link target and, when asked for and possible, the probe. The JSON and text
 * printers then only read that result. The probe functions take no port handle and share one open
 * port, so the two ports are worked through one after the other.
 */
#include <filesystem>
#include <system_error>

#include "link/port_assignment.h"
#include "link/serial_link.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"
#include "tools/cli/port_access.h"
#include "tools/cli/serial_ports.h"
#include "tools/cli/text_encoding.h"
#include "unit/boot_loader.h"
#include "unit/version_line.h"

namespace korvalith::cli {
namespace {

// What one of Port 1 and Port 2 comes to on this machine now.
struct PortExplained {
    int number = 1;
    PortAssignment assignment;
    std::string resolvesTo;  // the device node a link name leads to; empty when absent
    AccessReport access;
    // Separates a port that was never tried from one that was tried and stayed silent; answered is
    // false for both.
    bool probed = false;
    bool answered = false;
    std::string versionLine;
    std::string probeFailure;
};

// The handshake and the disconnect byte, as `info` does them.
void Probe(PortExplained& port) {
    // Set before the open, so a device that fails to open is still reported as probed, with its
    // reason.
    port.probed = true;
    if (!OpenPortDevice(port.assignment.device)) {
        port.probeFailure = "can't be opened";
        return;
    }
    // Only a return of exactly 1 counts as an answer.
    port.answered = ConnectBootLoader() == 1;
    if (port.answered) {
        // The version line is composed while the unit is still connected, and the disconnect goes
        // only to a unit that answered.
        port.versionLine = Latin1ToUtf8(ComposeVersionLine(CurrentVersionBytes()));
        (void)DisconnectUnit();
    }
    // Reached with or without an answer, so the port is free again before the next one is probed.
    ClosePort();
}

PortExplained Explain(int number, bool probe) {
    PortExplained port;
    port.number = number;
    port.assignment = ResolvePort(number);
    port.access = CheckPortAccess(port.assignment.device);
    std::error_code ec;
    if (port.access.present) {
        // canonical needs a path that exists, hence the check for presence. The error code form
        // keeps a device unplugged in the meantime from throwing; resolvesTo then stays empty. A
        // link such as /dev/serial/by-id/x gives /dev/ttyUSB0, while a path that is already the
        // node itself also leaves it empty.
        const auto target = std::filesystem::canonical(port.assignment.device, ec);
        if (!ec && target.string() != port.assignment.device) port.resolvesTo = target.string();
    }
    // A device this user can't open is not probed; a network device always is.
    if (probe && (port.access.access == PortAccess::kOpenable ||
                  port.access.access == PortAccess::kNotChecked)) {
        Probe(port);
    }
    return port;
}

nlohmann::ordered_json DeviceJson(const SerialPortEntry& port) {
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, so every entry here has to keep that shape.
    nlohmann::ordered_json entry = {{"device", port.device},
                                    {"byId", port.byId},
                                    {"group", port.group},
                                    {"uartChecked", port.checked}};
    if (port.usb) {
        entry["usb"] = {{"vendorId", port.usb->vendorId},
                        {"productId", port.usb->productId},
                        {"manufacturer", port.usb->manufacturer},
                        {"product", port.usb->product},
                        {"serial", port.usb->serial}};
    } else {
        // The key is present for every device, with null for one that has no USB details.
        entry["usb"] = nullptr;
    }
    return entry;
}

nlohmann::ordered_json PortJson(const PortExplained& port) {
    nlohmann::ordered_json entry = {
        {"device", port.assignment.device}, {"source", PortSourceName(port.assignment.source)},
        {"origin", port.assignment.origin}, {"resolvesTo", port.resolvesTo},
        {"present", port.access.present},   {"access", PortAccessName(port.access.access)},
        {"reason", port.access.reason},     {"problems", port.assignment.problems},
    };
    // Unlike usb above, the probe key is left out altogether when no probe was made.
    if (port.probed) {
        entry["probe"] = {{"answered", port.answered},
                          {"versionLine", port.versionLine},
                          {"failure", port.probeFailure}};
    }
    return entry;
}

void PrintDevice(const SerialPortEntry& port, std::ostream& out) {
    out << "  " << port.device;
    if (!port.group.empty()) out << "  group " << port.group;
    if (!port.checked) out << "  (can't be opened to check for a UART)";
    out << '\n';
    for (const std::string& name : port.byId) out << "    " << name << '\n';
    if (port.usb) {
        out << "    USB " << port.usb->vendorId << ':' << port.usb->productId;
        for (const std::string* field :
             {&port.usb->manufacturer, &port.usb->product, &port.usb->serial}) {
            // The field is recognised by its address, not its text, so a product name equal to the
            // serial number still gets no "serial" label. Empty fields are skipped.
            if (!field->empty())
                out << "  " << (field == &port.usb->serial ? "serial " : "") << *field;
        }
        out << '\n';
    }
}

void PrintPort(const PortExplained& port, std::ostream& out) {
    const PortAssignment& a = port.assignment;
    out << "Port " << port.number << ": " << a.device << "  (" << PortSourceName(a.source)
        << (a.origin.empty() ? "" : " " + a.origin) << ")\n";
    for (const std::string& problem : a.problems) out << "  passed over: " << problem << '\n';
    // Presence and opening were not tested for such a port, so the reason takes the place of both
    // lines.
    if (port.access.access == PortAccess::kNotChecked) {
        out << "  " << port.access.reason << '\n';
    } else {
        out << "  present: "
            << (port.access.present ? (port.resolvesTo.empty() ? "yes" : "yes, " + port.resolvesTo)
                                    : "no")
            << '\n';
        out << "  opens now: "
            << (port.access.access == PortAccess::kOpenable ? "yes" : "no: " + port.access.reason)
            << '\n';
    }
    if (port.probed) {
        out << "  boot loader: ";
        // The failure is tested first because answered is also false when the device could not be
        // opened; the other order would report silence from a unit that was never asked.
        if (!port.probeFailure.empty()) {
            out << "not asked: " << port.probeFailure << '\n';
        } else if (port.answered) {
            out << "answered; " << port.versionLine << '\n';
        } else {
            out << "no answer to the handshake\n";
        }
    }
}

}  // namespace

int RunPorts(const Invocation& invocation, const Console& console) {
    const std::vector<SerialPortEntry> devices = ListSerialPorts();
    // Elements of a braced list are evaluated left to right, so Port 1 is probed and closed before
    // Port 2 is opened, even if both lead to the same device.
    const PortExplained ports[] = {Explain(1, invocation.probe), Explain(2, invocation.probe)};

    if (invocation.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SerialPortEntry& device : devices) list.push_back(DeviceJson(device));
        PrintJson(
            console.out,
            {{"devices", list}, {"port1", PortJson(ports[0])}, {"port2", PortJson(ports[1])}});
        return kExitDone;
    }

    // An empty list is no error: both ports are still explained below, and the exit code stays
    // kExitDone.
    if (devices.empty()) {
        console.out << "No serial devices found\n";
    } else {
        console.out << "Serial devices:\n";
        for (const SerialPortEntry& device : devices) PrintDevice(device, console.out);
    }
    for (const PortExplained& port : ports) PrintPort(port, console.out);
    console.out << std::flush;
    return kExitDone;
}

}  // namespace korvalith::cli
