// What a USB-serial adapter's latency timer costs a download, and how to
// lower it: the same on every system, from what each system tells of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/limits.h"
#include "tools/cli/ports/adapter_chips.h"

namespace korvalith::cli {

// Up to this the timer costs a full image less than a tenth of its time.
inline constexpr int kHighLatencyTimerMs = kAdvisedLatencyTimerMs;

// A USB-serial adapter as far as its latency timer goes.
struct AdapterTimer {
    std::string chip;            // the family's name, for messages only; empty when unknown
    std::string driver;          // ftdi_sio, cp210x ... (Linux); FTDIBUS, USB (Windows)
    bool hasTimer = false;       // the chip has a latency timer that the system lets be set
    std::optional<int> timerMs;  // its value, where it could be read
    std::string timerPlace;      // the sysfs file or the registry key it lives in
    std::optional<bool> lowLatencyGranted;  // Linux: the driver took the request at this open
    const AdapterChip* family = nullptr;    // the chip's row (AdapterChips()), when known
};

// A latency timer as the system gives it: decimal milliseconds 0 to 255, a
// line end after it allowed (sysfs) and nothing else.
std::optional<int> ParseLatencyTimer(std::string_view text);

struct UsbIds {
    std::string vendorId;  // four hex digits, upper case
    std::string productId;
};

// The vendor and product IDs in a Windows hardware or instance ID
// ("FTDIBUS\COMPORT&VID_0403&PID_6001", "USB\VID_10C4&PID_EA60\0001",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"); nullopt when it holds none.
std::optional<UsbIds> ParseUsbIds(std::string_view id);

// A USB ID as Linux gives it in a device's idVendor or idProduct file: four
// hex digits, a line end after them allowed; upper case.
std::optional<std::string> ParseUsbIdAttribute(std::string_view text);

// The seconds a timer of timerMs can add to a full-capacity image (one answer
// held per packet), and that image's time at the line's speed.
double FullImageCostSeconds(int timerMs);
double FullImageLineSeconds();

// Lines that explain the timer to a technician: its cost on a full image when
// it stays high, and what to do. `lowerIt` holds the system's way to lower
// it, ready to copy (a udev rule, a sysfs write, ports tune).
std::vector<std::string> ExplainLatencyTimer(const AdapterTimer& adapter,
                                             const std::vector<std::string>& lowerIt);

}  // namespace korvalith::cli
