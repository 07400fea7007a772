#pragma once

#include <optional>
#include <string>

namespace korvalith::cli {

// What a USB adapter says of itself.
struct UsbDetails {
    std::string vendorId;   // "0403", four hex digits
    std::string productId;  // "6001"
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// The USB device behind a serial device node; nullopt when it is not a USB
// adapter or the platform can't tell.
std::optional<UsbDetails> UsbDetailsOf(const std::string& device);

}  // namespace korvalith::cli
