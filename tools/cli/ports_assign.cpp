#include "tools/cli/ports_assign.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/port_assignment.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

std::string KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a device";
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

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

StoredName NameToStore(const std::string& device, const std::string& byIdDir) {
    if (device.find("://") != std::string::npos) return {device, ""};
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return {"", std::strerror(errno)};
    if (!S_ISCHR(info.st_mode))
        return {"", "is " + KindOf(info.st_mode) + ", not a character device"};

    std::error_code ec;
    const fs::path given = fs::absolute(device, ec).lexically_normal();
    if (given.parent_path() == fs::path(byIdDir).lexically_normal()) return {given.string(), ""};
    // The link whose target is the same node; sorted, so the choice is stable.
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(byIdDir, ec)) links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        struct stat target {};
        if (stat(link.c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == info.st_rdev) {
            return {link.string(), ""};
        }
    }
    return {given.string(), ""};
}

std::string WriteFileAtomically(const std::string& path, const std::string& text) {
    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "can't make the folder " + target.parent_path().string() + ": " + ec.message();

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return std::string("can't write beside it: ") + std::strerror(errno);
    // The file says which devices to open; anyone may read it.
    (void)fchmod(fd, 0644);
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        (void)unlink(temporary.c_str());
        return std::string("can't write it: ") + std::strerror(written ? errno : writeError);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        (void)unlink(temporary.c_str());
        return std::string("can't replace it: ") + std::strerror(error);
    }
    return "";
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
