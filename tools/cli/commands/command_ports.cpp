#include <filesystem>
#include <optional>
#include <system_error>

#include "link/port_assignment.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/output/exchange_trace.h"
#include "tools/cli/output/failure_reason.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"
#include "tools/cli/ports/adapter_timer.h"
#include "tools/cli/ports/port_access.h"
#include "tools/cli/ports/port_list.h"
#include "tools/cli/stop_signals.h"
#include "unit/boot_loader.h"
#include "unit/service_session.h"
#include "unit/version_line.h"

namespace korvalith::cli {
namespace {

// What one of Port 1 and Port 2 comes to on this machine now.
struct PortExplained {
    int number = 1;
    PortAssignment assignment;
    std::string resolvesTo;  // the device node a link name leads to; empty when absent
    AccessReport access;
    bool probed = false;
    bool answered = false;
    std::string versionLine;
    std::string probeFailure;      // why the handshake was not tried
    std::string handshakeFailure;  // why it failed, as info says it
};

// A device in the list with what its adapter's latency timer comes to.
struct DeviceExplained {
    SerialPortEntry entry;
    std::optional<AdapterTimer> adapter;
};

// The handshake and the disconnect byte, as `info` does them: a stop signal
// ends the exchange, --verbose traces it, a failure says why as info would.
void Probe(PortExplained& port, const Invocation& invocation, const Console& console) {
    port.probed = true;
    if (StopSignal()) {
        port.probeFailure = "stopped by " + StopCause();
        return;
    }
    ExchangeTrace trace(invocation.verbose ? &console.err : nullptr);
    ServiceSession session;
    session.GetLink().SetObserver(&trace);
    FollowProgramStop(session.GetLink());
    if (!session.GetLink().Open(port.assignment.device)) {
        port.probeFailure = StopSignal() ? "stopped by " + StopCause() : "can't be opened";
        return;
    }
    const ExchangeResult handshake = session.ConnectBootLoader();
    port.answered = handshake.Ok();
    if (port.answered) {
        port.versionLine = Latin1ToUtf8(ComposeVersionLine(session.CurrentVersionBytes()));
        if (!StopSignal()) (void)session.DisconnectUnit();
    } else {
        port.handshakeFailure =
            StopSignal() ? "stopped by " + StopCause() : ExplainFailure(handshake).text;
    }
    session.ClosePort();
    trace.FlushVerbose();
}

PortExplained Explain(int number, const Invocation& invocation, const Console& console) {
    PortExplained port;
    port.number = number;
    port.assignment = ResolvePort(number);
    // A port whose assignment can't be read opens nothing: nothing to check.
    if (port.assignment.problem) return port;
    port.access = CheckPortAccess(port.assignment.device);
    std::error_code ec;
    if (port.access.present) {
        const auto target = std::filesystem::canonical(port.assignment.device, ec);
        if (!ec && target.string() != port.assignment.device) port.resolvesTo = target.string();
    }
    // A device this user can't open is not probed; a network device always is.
    if (invocation.probe && (port.access.access == PortAccess::kOpenable ||
                             port.access.access == PortAccess::kNotChecked)) {
        Probe(port, invocation, console);
    }
    return port;
}

std::optional<AdapterTimer> AdapterOf(const std::string& device, const Invocation& invocation) {
#ifdef _WIN32
    (void)invocation;
    return AdapterTimerOf(device);
#else
    return AdapterTimerOf(device, invocation.sysRoot);
#endif
}

nlohmann::ordered_json AdapterJson(const std::optional<AdapterTimer>& adapter,
                                   const std::string& device) {
    if (!adapter) return nullptr;
    const bool high =
        adapter->hasTimer && adapter->timerMs && *adapter->timerMs > kHighLatencyTimerMs;
    nlohmann::ordered_json json = {
        {"chip", adapter->chip},
        {"driver", adapter->driver},
        {"hasLatencyTimer", adapter->hasTimer},
        {"latencyTimerMs", adapter->timerMs ? nlohmann::ordered_json(*adapter->timerMs) : nullptr},
        {"latencyTimerPlace", adapter->timerPlace},
        {"latencyTimerHigh", high},
        {"advisedLatencyTimerMs", kAdvisedLatencyTimerMs},
        {"fullImageCostSeconds",
         high ? nlohmann::ordered_json(FullImageCostSeconds(*adapter->timerMs))
              : nlohmann::ordered_json(0.0)},
        {"fullImageLineSeconds", FullImageLineSeconds()},
        {"toLowerIt", high ? WaysToLowerTimer(*adapter, device) : std::vector<std::string>{}},
    };
    return json;
}

nlohmann::ordered_json DeviceJson(const SerialPortEntry& port) {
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
        entry["usb"] = nullptr;
    }
    return entry;
}

nlohmann::ordered_json PortJson(const PortExplained& port) {
    const auto& problem = port.assignment.problem;
    if (problem) {
        return {{"device", nullptr},
                {"source", PortSourceName(port.assignment.source)},
                {"origin", port.assignment.origin},
                {"problem", problem->Text()}};
    }
    nlohmann::ordered_json entry = {
        {"device", port.assignment.device},
        {"source", PortSourceName(port.assignment.source)},
        {"origin", port.assignment.origin},
        {"resolvesTo", port.resolvesTo},
        {"present", port.access.present},
        {"access", PortAccessName(port.access.access)},
        {"reason", port.access.reason},
        {"problem", nullptr},
        {"lowLatencyGranted", port.access.lowLatencyGranted
                                  ? nlohmann::ordered_json(*port.access.lowLatencyGranted)
                                  : nullptr},
    };
    if (port.probed) {
        entry["probe"] = {{"answered", port.answered},
                          {"versionLine", port.versionLine},
                          {"failure", port.probeFailure},
                          {"reason", port.handshakeFailure.empty()
                                         ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(port.handshakeFailure)}};
    }
    return entry;
}

// The names and texts here come from the system and the devices (a USB
// adapter names its own maker): shown with their control characters escaped.
void PrintDevice(const SerialPortEntry& port, std::ostream& out) {
    out << "  " << Printable(port.device);
    if (!port.group.empty()) out << "  group " << Printable(port.group);
    if (!port.checked) out << "  (can't be opened to check for a UART)";
    out << '\n';
    for (const std::string& name : port.byId) out << "    " << Printable(name) << '\n';
    if (port.usb) {
        out << "    USB " << Printable(port.usb->vendorId) << ':' << Printable(port.usb->productId);
        for (const std::string* field :
             {&port.usb->manufacturer, &port.usb->product, &port.usb->serial}) {
            if (!field->empty())
                out << "  " << (field == &port.usb->serial ? "serial " : "") << Printable(*field);
        }
        out << '\n';
    }
}

// The adapter's driver and latency timer, under its device.
void PrintAdapter(const DeviceExplained& device, std::ostream& out) {
    if (!device.adapter) return;
    const AdapterTimer& adapter = *device.adapter;
    if (!adapter.driver.empty() || !adapter.chip.empty()) {
        out << "    driver " << (adapter.driver.empty() ? "unknown" : Printable(adapter.driver))
            << (adapter.chip.empty() ? "" : ", " + Printable(adapter.chip) + " chip") << '\n';
    }
    for (const std::string& line :
         ExplainLatencyTimer(adapter, WaysToLowerTimer(adapter, device.entry.device))) {
        out << "    " << Printable(line) << '\n';
    }
}

void PrintPort(const PortExplained& port, std::ostream& out) {
    const PortAssignment& a = port.assignment;
    if (a.problem) {
        out << "Port " << port.number << ": none: " << Printable(a.problem->Text()) << '\n';
        return;
    }
    out << "Port " << port.number << ": " << Printable(a.device) << "  ("
        << PortSourceName(a.source) << (a.origin.empty() ? "" : " " + Printable(a.origin)) << ")\n";
    if (port.access.access == PortAccess::kNotChecked) {
        out << "  " << Printable(port.access.reason) << '\n';
    } else {
        out << "  present: "
            << (port.access.present
                    ? (port.resolvesTo.empty() ? "yes" : "yes, " + Printable(port.resolvesTo))
                    : "no")
            << '\n';
        out << "  opens now: "
            << (port.access.access == PortAccess::kOpenable
                    ? "yes"
                    : "no: " + Printable(port.access.reason))
            << '\n';
    }
    if (port.access.lowLatencyGranted) {
        out << "  low latency: "
            << (*port.access.lowLatencyGranted
                    ? "granted by the driver at this open"
                    : "refused by the driver at this open (its own latency stands)")
            << '\n';
    }
    if (port.probed) {
        out << "  boot loader: ";
        if (!port.probeFailure.empty()) {
            out << "not asked: " << port.probeFailure << '\n';
        } else if (port.answered) {
            out << "answered; " << Printable(port.versionLine) << '\n';
        } else {
            out << "no answer to the handshake: " << Printable(port.handshakeFailure) << '\n';
        }
    }
}

// One error line for each assignment file that can't be used (both ports
// usually meet the same one); kExitPort when there was one.
int ReportProblems(const PortExplained (&ports)[2], const Console& console) {
    int code = kExitDone;
    std::string reported;
    for (const PortExplained& port : ports) {
        const auto& problem = port.assignment.problem;
        if (!problem || problem->Text() == reported) continue;
        console.Error(problem->file, problem->reason);
        reported = problem->Text();
        code = kExitPort;
    }
    return code;
}

// A stop signal during a probe ends the command with its own status.
int StoppedOr(int code) { return StopSignal() ? StopExitCode() : code; }

}  // namespace

int RunPorts(const Invocation& invocation, const Console& console) {
#ifdef _WIN32
    const std::vector<SerialPortEntry> entries = ListSerialPorts();
#else
    const std::vector<SerialPortEntry> entries = ListSerialPorts(invocation.devDir);
#endif
    const PortExplained ports[] = {Explain(1, invocation, console),
                                   Explain(2, invocation, console)};
    // Read after the ports' opens: a driver that took the request for low
    // latency shows its timer as that left it.
    std::vector<DeviceExplained> devices;
    for (const SerialPortEntry& entry : entries) {
        devices.push_back({entry, AdapterOf(entry.device, invocation)});
    }

    if (invocation.json) {
        const int code = StoppedOr(ReportProblems(ports, console));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const DeviceExplained& device : devices) {
            nlohmann::ordered_json entry = DeviceJson(device.entry);
            entry["adapter"] = AdapterJson(device.adapter, device.entry.device);
            list.push_back(std::move(entry));
        }
        nlohmann::ordered_json document = {
            {"devices", list}, {"port1", PortJson(ports[0])}, {"port2", PortJson(ports[1])}};
        return PrintCommandJson(console, std::move(document), code);
    }

    if (devices.empty()) {
        console.out << "No serial devices found\n";
    } else {
        console.out << "Serial devices:\n";
        for (const DeviceExplained& device : devices) {
            PrintDevice(device.entry, console.out);
            PrintAdapter(device, console.out);
        }
    }
    for (const PortExplained& port : ports) PrintPort(port, console.out);
    console.out << std::flush;
    return StoppedOr(ReportProblems(ports, console));
}

}  // namespace korvalith::cli
