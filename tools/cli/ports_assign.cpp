#include "tools/cli/ports_assign.h"

#include <filesystem>
#include <system_error>

#include "link/port_assignment.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"
#include "tools/common/whole_file.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

std::string UserFile() { return PlatformPortLocations().userFile; }

// Port 1 / Port 2 as the command line gives them.
int PortNumberOf(const std::string& text) { return text == "1" ? 1 : text == "2" ? 2 : 0; }

void PrintResolved(int portNumber, const Console& console) {
    const PortAssignment now = ResolvePort(portNumber);
    console.out << "Port " << portNumber << " now opens " << now.device << " ("
                << PortSourceName(now.source) << (now.origin.empty() ? "" : " " + now.origin)
                << ")\n";
    for (const std::string& problem : now.problems) console.Error(problem, "passed over");
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::string& text) {
    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "can't make the folder " + target.parent_path().string() + ": " + ec.message();
    std::string error;
    return tools::WriteFileWhole(path, text, error) ? "" : error;
}

int RunPortsAssign(const Invocation& invocation, const Console& console) {
    const int portNumber = PortNumberOf(invocation.operands.at(0));
    const std::string& device = invocation.operands.at(1);
    const StoredName stored = NameToStore(device);
    if (!stored.refusal.empty()) {
        console.Error(device, stored.refusal);
        return kExitPort;
    }
    const std::string file = UserFile();
    if (file.empty()) {
        console.Error("ports assign", "no home folder to keep the assignment in");
        return kExitFile;
    }
    const std::optional<std::string> old = ReadWholeFile(file);
    if (const std::string error = WriteFileAtomically(
            file, UpdatePortsFileText(old.value_or(""), portNumber, stored.name));
        !error.empty()) {
        console.Error(file, error);
        return kExitFile;
    }
    if (invocation.json) {
        PrintJson(console.out, {{"port", portNumber}, {"device", stored.name}, {"file", file}});
    } else {
        console.out << "Port " << portNumber << " assigned to " << stored.name;
        if (stored.name != device) console.out << " (" << device << ")";
        console.out << " in " << file << '\n';
        PrintResolved(portNumber, console);
    }
    return kExitDone;
}

int RunPortsUnassign(const Invocation& invocation, const Console& console) {
    const int portNumber = PortNumberOf(invocation.operands.at(0));
    const std::string file = UserFile();
    const std::optional<std::string> old = file.empty() ? std::nullopt : ReadWholeFile(file);
    const std::string updated = UpdatePortsFileText(old.value_or(""), portNumber, std::nullopt);
    const bool wasAssigned = old && updated != *old;
    if (wasAssigned) {
        if (const std::string error = WriteFileAtomically(file, updated); !error.empty()) {
            console.Error(file, error);
            return kExitFile;
        }
    }
    if (invocation.json) {
        PrintJson(console.out,
                  {{"port", portNumber}, {"file", file}, {"wasAssigned", wasAssigned}});
    } else {
        console.out << "Port " << portNumber
                    << (wasAssigned ? " unassigned in " : " was not assigned in ") << file << '\n';
        PrintResolved(portNumber, console);
    }
    return kExitDone;
}

}  // namespace korvalith::cli
