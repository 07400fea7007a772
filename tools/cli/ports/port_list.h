// korvalith-cli's ports/: listing serial ports, access checks and their advice, kept names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cli/ports/usb_details.h"

namespace korvalith::cli {

struct SerialPortEntry {
    std::string device;             // /dev/ttyUSB0, COM3
    std::vector<std::string> byId;  // /dev/serial/by-id/... links that lead to it
    std::string group;              // the group that owns the device
    bool checked = true;            // false: a ttyS that could not be opened to ask its type
    std::optional<UsbDetails> usb;  // for a USB adapter
};

#ifdef _WIN32
// The COM ports Windows knows by name, in numeric order. Nothing here has a
// group or by-id names.
std::vector<SerialPortEntry> ListSerialPorts();
#else
// The serial devices present under devDir: every ttyUSB* and ttyACM*, and the
// ttyS* whose driver reports a real UART (the kernel makes ttyS nodes for
// ports that have no hardware behind them). A ttyS that can't be opened to ask
// is listed unchecked. Sorted by name, numbers in numeric order.
std::vector<SerialPortEntry> ListSerialPorts(const std::string& devDir = "/dev");
#endif

// The /dev/serial/by-id/ name that leads to the device (the first, when
// several do); empty when there is none.
std::string ByIdName(const std::string& device, const std::string& devDir = "/dev");

}  // namespace korvalith::cli
