#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include <windows.h>

#include "tools/cli/ports/com_port_name.h"
#include "tools/cli/ports/port_list.h"

namespace korvalith::cli {
namespace {

// Every DOS device name: "NUL\0COM1\0LPT1\0...\0\0".
std::vector<char> DosDeviceNames() {
    std::vector<char> names(16 * 1024);
    for (;;) {
        const DWORD length =
            QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (length != 0) {
            names.resize(length);
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= 4 * 1024 * 1024) {
            return {};
        }
        names.resize(names.size() * 2);
    }
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts() {
    const std::vector<char> names = DosDeviceNames();
    std::vector<unsigned long> numbers;
    for (std::size_t at = 0; at < names.size() && names[at] != '\0';) {
        const std::string name(&names[at]);
        at += name.size() + 1;
        if (const unsigned long number = ComPortNumber(name); number > 0) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    std::vector<SerialPortEntry> ports;
    for (const unsigned long number : numbers) {
        SerialPortEntry port;
        port.device = "COM" + std::to_string(number);
        ports.push_back(port);
    }
    return ports;
}

// Windows has no by-id names.
std::string ByIdName(const std::string&, const std::string&) { return ""; }

}  // namespace korvalith::cli
