#include <windows.h>

#include "link/net/net_address.h"
#include "link/win32/win32_device.h"
#include "tools/cli/ports/port_access.h"
#include "tools/common/windows_error.h"

namespace korvalith::cli {

AccessReport CheckPortAccess(const std::string& device) {
    if (net::IsNetworkDeviceName(device)) {
        return {PortAccess::kNotChecked, false, "a network device: only --probe talks to it",
                std::nullopt};
    }
    // Share mode 0, as the link opens it: a port another program holds
    // refuses the open.
    const HANDLE port =
        CreateFileA(Win32Device::DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return {PortAccess::kNoSuchDevice, false, "no such device", std::nullopt};
        // Windows grants a COM port to whoever opens it first: "access
        // denied" means another program has it.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return {PortAccess::kBusy, true, "busy: another program holds the port", std::nullopt};
        default:
            return {PortAccess::kOther, true, tools::WindowsErrorText(code), std::nullopt};
        }
    }
    // Windows has no request for low latency: the driver's own setting stands.
    AccessReport report{PortAccess::kOpenable, true, "", std::nullopt};
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        report = {PortAccess::kNotSerial, true,
                  "not a serial port (its line settings can't be read)", std::nullopt};
    }
    CloseHandle(port);
    return report;
}

}  // namespace korvalith::cli
