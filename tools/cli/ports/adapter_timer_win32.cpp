/*
 * Finds the USB adapter behind a COM port among the ports Windows lists as present, reads its
 * latency timer from the registry and sets it there. FindDevice does the search for both reading
 * and tuning, and hands back an open registry key that the caller must close. Reading asks for
 * query access only. Tuning asks for write access as well, and may get a device whose key is null,
 * with the error code telling why.
 */
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <devguid.h>
#include <setupapi.h>

#include "tools/cli/ports/adapter_timer.h"
#include "tools/cli/ports/com_port_name.h"
#include "tools/common/windows_error.h"

namespace korvalith::cli {
namespace {

constexpr const wchar_t* kTimerValue = L"LatencyTimer";

// Converts in two calls, the first only to learn the byte count, since UTF-8 and UTF-16 lengths
// differ. Empty text is answered beforehand because WideCharToMultiByte treats a length of 0 as an
// error.
std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return "";
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), n, nullptr,
                        nullptr);
    return utf8;
}

// A string value of at most 255 characters, as a device's names are; nullopt
// for anything else (another type, longer, absent).
std::optional<std::string> StringValue(HKEY key, const wchar_t* name) {
    std::array<wchar_t, 256> buffer{};
    DWORD type = 0;
    // The size offered is 510 bytes; a longer value makes the query fail instead of being cut
    // short.
    DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // The registry may store a string with or without its terminator, so the length comes from the
    // byte count and trailing nulls are dropped: "COM3" stored with its null is 10 bytes, 5 units,
    // then 4 characters.
    std::size_t length = bytes / sizeof(wchar_t);
    while (length > 0 && buffer[length - 1] == L'\0') --length;
    return Utf8(buffer.data(), length);
}

// The timer as the driver keeps it: a DWORD of 0 to 255 ms.
std::optional<int> TimerValue(HKEY key) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD bytes = sizeof value;
    // Data larger than a DWORD fails the query itself; the size check turns away shorter data,
    // which would fill only part of value.
    if (RegQueryValueExW(key, kTimerValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value || value > 255) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// With no buffer the query tells only whether the value exists, whatever its type or size. A
// LatencyTimer that TimerValue rejects is therefore still found here.
bool HasValue(HKEY key, const wchar_t* name) {
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// A device property of text (the first string of a list), bounded.
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    std::array<wchar_t, 512> buffer{};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(
            set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
            static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t)), nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return "";
    }
    // The call was offered one element less than the buffer holds, so this one is free for the
    // terminator wcslen needs. For a list, wcslen stops at the null after the first string.
    buffer.back() = L'\0';
    return Utf8(buffer.data(), wcslen(buffer.data()));
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::array<wchar_t, 512> buffer{};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, buffer.data(),
                                     static_cast<DWORD>(buffer.size() - 1), nullptr)) {
        return "";
    }
    buffer.back() = L'\0';
    return Utf8(buffer.data(), wcslen(buffer.data()));
}

// Owns the device list, so that each return from FindDevice frees it. Copying is deleted because
// two owners would destroy the same list.
struct ClassDevices {
    HDEVINFO set = INVALID_HANDLE_VALUE;
    ClassDevices()
        : set(SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT)) {}
    ~ClassDevices() {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }
    ClassDevices(const ClassDevices&) = delete;
    ClassDevices& operator=(const ClassDevices&) = delete;
};

// One of the ports class's devices present that names the COM port as its
// own, with what it says of itself; the key is its Device Parameters.
struct FoundDevice {
    AdapterTimer adapter;
    // Null when the device was found but its key did not open with the access asked for; otherwise
    // open, and the caller's to close.
    HKEY parameters = nullptr;
};

// The device whose Device Parameters name the port, its key opened with
// `access`; `error` is the failure to open that key for a device that is
// there (0 when none was found at all).
std::optional<FoundDevice> FindDevice(const std::string& port, REGSAM access, DWORD& error) {
    error = 0;
    const unsigned long number = ComPortNumber(port);
    if (number == 0) return std::nullopt;
    ClassDevices devices;
    if (devices.set == INVALID_HANDLE_VALUE) return std::nullopt;
    // The bound ends the search even if the enumeration never reports its end.
    for (DWORD index = 0; index < 4096; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(devices.set, index, &device)) break;
        // The search needs read access only, whatever the caller asked for. Wider access is
        // requested for the matching device alone, so a refusal there can be told from finding no
        // device.
        HKEY parameters = SetupDiOpenDevRegKey(devices.set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                               KEY_QUERY_VALUE);
        if (parameters == INVALID_HANDLE_VALUE) continue;
        const auto portName = StringValue(parameters, L"PortName");
        // Compared as numbers, so "com3" finds a device that calls itself "COM3". A PortName that
        // is no COM name gives 0, which cannot match because number is not 0 here.
        const bool ours = portName && ComPortNumber(*portName) == number;
        if (!ours) {
            RegCloseKey(parameters);
            continue;
        }
        FoundDevice found;
        const std::string instance = InstanceId(devices.set, device);
        const std::string hardware = DeviceText(devices.set, device, SPDRP_HARDWAREID);
        auto ids = ParseUsbIds(hardware);
        if (!ids) ids = ParseUsbIds(instance);
        // The part before the first backslash, such as "USB" from an ID that begins "USB\"; with
        // no backslash, find returns npos and the whole ID is kept.
        found.adapter.driver = instance.substr(0, instance.find('\\'));
        const AdapterChip* family = ids ? ChipOfUsbIds(ids->vendorId, ids->productId) : nullptr;
        found.adapter.family = family;
        if (family != nullptr) found.adapter.chip = std::string(family->name);
        found.adapter.timerMs = TimerValue(parameters);
        // A family known to have the timer counts even when the value is absent, so hasTimer can
        // be true while timerMs is empty.
        found.adapter.hasTimer =
            HasValue(parameters, kTimerValue) || (family != nullptr && family->holdsAnswersOnTimer);
        found.adapter.timerPlace =
            "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters";
        if (!ids && !found.adapter.hasTimer) {
            // Not a USB adapter: a port on the mainboard, a modem, ...
            RegCloseKey(parameters);
            return std::nullopt;
        }
        if (access == KEY_QUERY_VALUE) {
            found.parameters = parameters;
            return found;
        }
        RegCloseKey(parameters);
        HKEY writable =
            SetupDiOpenDevRegKey(devices.set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, access);
        if (writable == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            // Keeps 0 for the case where no device was found, even if the failed call left no
            // error code.
            if (error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;
            found.parameters = nullptr;
        } else {
            found.parameters = writable;
        }
        return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AdapterTimer> AdapterTimerOf(const std::string& device) {
    DWORD error = 0;
    auto found = FindDevice(device, KEY_QUERY_VALUE, error);
    if (!found) return std::nullopt;
    // For query access alone FindDevice returns the key it already has open, so parameters is not
    // null here.
    RegCloseKey(found->parameters);
    return found->adapter;
}

std::vector<std::string> WaysToLowerTimer(const AdapterTimer&, const std::string& device) {
    return {
        "korvalith-cli ports tune " + device +
            " in a command prompt opened with \"Run as administrator\", then unplug the adapter "
            "and plug it in again",
        "or in Device Manager: " + device +
            ", Properties, Port Settings, Advanced, Latency Timer (msec): " +
            std::to_string(kAdvisedLatencyTimerMs),
    };
}

TuneResult TuneLatencyTimer(const std::string& device) {
    TuneResult result;
    DWORD error = 0;
    auto found = FindDevice(device, KEY_QUERY_VALUE | KEY_SET_VALUE, error);
    if (!found || !found->adapter.hasTimer) {
        if (found && found->parameters) RegCloseKey(found->parameters);
        result.outcome = TuneOutcome::kNoTimer;
        result.detail = found && found->adapter.family != nullptr
                            ? found->adapter.chip + " has no latency timer to set"
                            : "not a USB adapter with a latency timer";
        return result;
    }
    result.beforeMs = found->adapter.timerMs;
    result.detail = found->adapter.timerPlace;
    // The adapter has a timer but its key did not open for writing. The earlier value and the
    // place are already in the result, so a message can still give them.
    if (found->parameters == nullptr) {
        result.outcome =
            error == ERROR_ACCESS_DENIED ? TuneOutcome::kNoRights : TuneOutcome::kFailed;
        if (result.outcome == TuneOutcome::kFailed)
            result.detail += ": " + tools::WindowsErrorText(error);
        return result;
    }
    // Only 1 up to the advised value counts as low already; 0, like a value that could not be
    // read, goes on to be overwritten.
    if (result.beforeMs && *result.beforeMs > 0 && *result.beforeMs <= kAdvisedLatencyTimerMs) {
        RegCloseKey(found->parameters);
        result.outcome = TuneOutcome::kAlreadyLow;
        return result;
    }
    const DWORD value = kAdvisedLatencyTimerMs;
    // Creates the value if the device has none yet. The error comes back as the return value, not
    // through GetLastError.
    const LSTATUS status = RegSetValueExW(found->parameters, kTimerValue, 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(found->parameters);
    if (status == ERROR_SUCCESS) {
        result.outcome = TuneOutcome::kDone;
    } else if (status == ERROR_ACCESS_DENIED) {
        result.outcome = TuneOutcome::kNoRights;
    } else {
        result.outcome = TuneOutcome::kFailed;
        result.detail += ": " + tools::WindowsErrorText(static_cast<unsigned long>(status));
    }
    return result;
}

}  // namespace korvalith::cli
