// The USB-serial adapter chips this tool knows, one row a family, for every
// system: how the adapter is recognised (its USB IDs; on Linux, when they
// say nothing, the driver that serves it) and what the tool decides by.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvalith::cli {

// The product IDs of a vendor's that are one family's, first to last.
struct UsbProductRange {
    std::uint16_t first = 0x0000;
    std::uint16_t last = 0xFFFF;
};

struct AdapterChip {
    std::string_view name;  // for messages only ("FTDI", "CP210x"); nothing decides by it
    std::uint16_t vendorId = 0;
    UsbProductRange products;      // all the vendor's products unless it makes several families
    std::string_view linuxDriver;  // the kernel's driver that serves it
    // Holds short answers from the unit until a latency timer runs out, and
    // the driver lets that timer be set.
    bool holdsAnswersOnTimer = false;
};

// The table, the most specific rows first: a lookup takes the first row that
// matches.
std::span<const AdapterChip> AdapterChips();

// The row of the adapter with these IDs (four hex digits each, in either
// case); nullptr when no row has them or they are not four hex digits.
const AdapterChip* ChipOfUsbIds(std::string_view vendorId, std::string_view productId);

// The row of the family this Linux driver serves; nullptr for a driver of no
// row's ("cdc_acm" serves boards of many makers) or none.
const AdapterChip* ChipOfLinuxDriver(std::string_view driver);

}  // namespace korvalith::cli
