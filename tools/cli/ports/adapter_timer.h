// A USB adapter's latency timer as this system keeps it: read, explained and
// set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cli/ports/latency_timer.h"

namespace korvalith::cli {

#ifdef _WIN32
// The adapter behind a COM port ("COM3"), from the devices Windows knows of
// and their Device Parameters; nullopt when no USB device claims the port.
std::optional<AdapterTimer> AdapterTimerOf(const std::string& device);
#else
// The adapter behind a device node (a by-id link is followed), from the
// kernel's device tree under sysRoot: the chip by the USB IDs of the device
// the tty belongs to, else by its driver; nullopt when the tty is on no USB
// device whose IDs can be read, no chip's driver serves it and it has no
// latency timer.
std::optional<AdapterTimer> AdapterTimerOf(const std::string& device,
                                           const std::string& sysRoot = "/sys");
#endif

// This system's ways to set the timer to kAdvisedLatencyTimerMs, as commands
// to copy.
std::vector<std::string> WaysToLowerTimer(const AdapterTimer& adapter, const std::string& device);

enum class TuneOutcome {
    kDone,
    kAlreadyLow,  // nothing to change
    kNoTimer,     // not an adapter with a timer that can be set
    kNoRights,    // the system refused: it takes an administrator (root)
    kFailed,
};

struct TuneResult {
    TuneOutcome outcome = TuneOutcome::kFailed;
    std::optional<int> beforeMs;  // the timer as it was, where read
    std::string detail;           // the place and the reason, for messages
};

#ifdef _WIN32
// Sets the adapter's LatencyTimer in its Device Parameters; the driver reads
// it when the adapter is plugged in again.
TuneResult TuneLatencyTimer(const std::string& device);
#else
// Writes the timer into the driver's sysfs file; it holds until the adapter
// is plugged in again. Only for a character device whose device number is
// the one the kernel gives the tty whose file is written (its dev file under
// sysRoot): anything else (a URL, a plain file) has no timer.
TuneResult TuneLatencyTimer(const std::string& device, const std::string& sysRoot = "/sys");
#endif

}  // namespace korvalith::cli
