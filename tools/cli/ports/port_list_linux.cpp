#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/cli/ports/open_error.h"
#include "tools/cli/ports/port_list.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

const char* const kPrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};

enum class UartCheck { Real, Absent, Unknown };

// Opening without waiting for carrier and asking the driver which UART it has.
UartCheck CheckUart(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return UartCheck::Unknown;
    serial_struct serial{};
    const bool asked = ioctl(fd, TIOCGSERIAL, &serial) == 0;
    close(fd);
    return asked && serial.type != PORT_UNKNOWN ? UartCheck::Real : UartCheck::Absent;
}

// ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& name) {
        const auto digits = name.find_first_of("0123456789");
        const std::string stem = name.substr(0, digits);
        const long number =
            digits == std::string::npos ? -1 : std::strtol(name.c_str() + digits, nullptr, 10);
        return std::make_pair(stem, number);
    };
    return split(a) < split(b);
}

std::map<std::string, std::vector<std::string>> ByIdLinks(const fs::path& devDir) {
    std::map<std::string, std::vector<std::string>> links;
    std::error_code ec;
    const fs::path byId = devDir / "serial" / "by-id";
    for (const auto& entry : fs::directory_iterator(byId, ec)) {
        std::error_code linkError;
        const fs::path target = fs::canonical(entry.path(), linkError);
        if (!linkError) links[target.string()].push_back(entry.path().string());
    }
    for (auto& [target, names] : links) std::sort(names.begin(), names.end());
    return links;
}

}  // namespace

std::string ByIdName(const std::string& device, const std::string& devDir) {
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    if (ec) return "";
    const auto links = ByIdLinks(devDir);
    const auto found = links.find(target.string());
    return found == links.end() || found->second.empty() ? "" : found->second.front();
}

std::vector<SerialPortEntry> ListSerialPorts(const std::string& devDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        for (const char* prefix : kPrefixes) {
            if (name.starts_with(prefix) && name.size() > std::char_traits<char>::length(prefix)) {
                names.push_back(name);
                break;
            }
        }
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    const auto links = ByIdLinks(devDir);
    std::vector<SerialPortEntry> ports;
    for (const std::string& name : names) {
        SerialPortEntry port;
        port.device = (fs::path(devDir) / name).string();
        if (name.starts_with("ttyS")) {
            const UartCheck check = CheckUart(port.device);
            if (check == UartCheck::Absent) continue;
            port.checked = check == UartCheck::Real;
        }
        std::error_code canonicalError;
        const std::string canonical = fs::canonical(port.device, canonicalError).string();
        if (const auto found = links.find(canonicalError ? port.device : canonical);
            found != links.end()) {
            port.byId = found->second;
        }
        port.group = OwningGroup(port.device);
        port.usb = UsbDetailsOf(port.device);
        ports.push_back(port);
    }
    return ports;
}

}  // namespace korvalith::cli
