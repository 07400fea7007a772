#include <filesystem>
#include <optional>
#include <system_error>

#include "link/net/net_address.h"
#include "link/port_assignment.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"
#include "tools/cli/ports/stored_device_name.h"
#include "tools/common/whole_file.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLeftAsItIs = "; the file is left as it is";

std::string UserFile() { return PlatformPortLocations().userFile; }

// Port 1 / Port 2 as the command line gives them.
int PortNumberOf(const std::string& text) { return text == "1" ? 1 : text == "2" ? 2 : 0; }

// What the port comes to now; kExitPort when an assignment file on the way
// can't be used.
int PrintResolved(int portNumber, const Console& console) {
    const PortAssignment now = ResolvePort(portNumber);
    if (now.problem) {
        console.Error(now.problem->file, now.problem->reason);
        return kExitPort;
    }
    console.out << "Port " << portNumber << " now opens " << Printable(now.device) << " ("
                << PortSourceName(now.source)
                << (now.origin.empty() ? "" : " " + Printable(now.origin)) << ")\n";
    return kExitDone;
}

// Why the name can't stand for a port, or "": a name the file can't keep
// (a control character would begin a line of its own), or a network address
// that does not parse.
std::string DeviceRefusal(const std::string& device) {
    if (const std::string refusal = DeviceNameRefusal(device); !refusal.empty()) {
        return "the device name " + refusal;
    }
    return net::NetworkNameRefusal(device);
}

// The user's file as it is now: empty when there is none; nullopt after the
// error line when it can't be read (it is never replaced unread: its other
// line and its comments would be lost).
std::optional<std::string> CurrentText(const std::string& file, const Console& console) {
    const FileText current = ReadPortsFileText(file);
    if (current.missing) return std::string();
    if (!current.text) console.Error(file, current.reason + kLeftAsItIs);
    return current.text;
}

// Replaces the file with the text in one step, making its folder when needed.
// Empty, or the reason.
std::string WriteFileAtomically(const std::string& path, const std::string& text) {
    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "can't make the folder " + target.parent_path().string() + ": " + ec.message();
    std::string error;
    return tools::WriteFileWhole(path, text, error) ? "" : error;
}

// Writes the updated text unless it would still be a broken file.
int WriteUpdated(const std::string& file, const std::string& text, const Console& console) {
    PortsFile parsed;
    if (const auto error = ParsePortsFile(text, parsed)) {
        console.Error(file,
                      "line " + std::to_string(error->line) + ": " + error->reason + kLeftAsItIs);
        return kExitFile;
    }
    if (const std::string error = WriteFileAtomically(file, text); !error.empty()) {
        console.Error(file, error);
        return kExitFile;
    }
    return kExitDone;
}

}  // namespace

int RunPortsAssign(const Invocation& invocation, const Console& console) {
    const int portNumber = PortNumberOf(invocation.operands.at(0));
    const std::string& device = invocation.operands.at(1);
    if (const std::string refusal = DeviceRefusal(device); !refusal.empty()) {
        console.Error(device, refusal);
        return kExitPort;
    }
    const StoredName stored = NameToStore(device);
    const std::string refusal =
        stored.refusal.empty() ? DeviceRefusal(stored.name) : stored.refusal;
    if (!refusal.empty()) {
        console.Error(device, refusal);
        return kExitPort;
    }
    const std::string file = UserFile();
    if (file.empty()) {
        console.Error("ports assign", "no home folder to keep the assignment in");
        return kExitFile;
    }
    const std::optional<std::string> old = CurrentText(file, console);
    if (!old) return kExitFile;
    if (const int code =
            WriteUpdated(file, UpdatePortsFileText(*old, portNumber, stored.name), console);
        code != kExitDone) {
        return code;
    }
    if (invocation.json) {
        PrintJson(console.out, {{"port", portNumber}, {"device", stored.name}, {"file", file}});
        return kExitDone;
    }
    console.out << "Port " << portNumber << " assigned to " << Printable(stored.name);
    if (stored.name != device) console.out << " (" << Printable(device) << ")";
    console.out << " in " << Printable(file) << '\n';
    return PrintResolved(portNumber, console);
}

int RunPortsUnassign(const Invocation& invocation, const Console& console) {
    const int portNumber = PortNumberOf(invocation.operands.at(0));
    const std::string file = UserFile();
    std::string old;
    if (!file.empty()) {
        const std::optional<std::string> current = CurrentText(file, console);
        if (!current) return kExitFile;
        old = *current;
    }
    const std::string updated = UpdatePortsFileText(old, portNumber, std::nullopt);
    PortsFile parsed;
    const bool broken = ParsePortsFile(old, parsed).has_value();
    const bool wasAssigned =
        broken ? updated != old : (portNumber == 1 ? parsed.port1 : parsed.port2).has_value();
    if (wasAssigned) {
        if (const int code = WriteUpdated(file, updated, console); code != kExitDone) return code;
    }
    if (invocation.json) {
        PrintJson(console.out,
                  {{"port", portNumber}, {"file", file}, {"wasAssigned", wasAssigned}});
        return kExitDone;
    }
    console.out << "Port " << portNumber
                << (wasAssigned ? " unassigned in " : " was not assigned in ") << Printable(file)
                << '\n';
    return PrintResolved(portNumber, console);
}

}  // namespace korvalith::cli
