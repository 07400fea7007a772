/*
 * Looks an adapter up in a fixed table, either by its two USB IDs given as hex text or by the name
 * of its Linux driver. Both lookups scan the rows in order and return a pointer into the static
 * table, so the result stays valid for the whole run and is not the caller's to free.
 */
#include "tools/cli/ports/adapter_chips.h"

#include <algorithm>
#include <array>
#include <optional>

namespace korvalith::cli {
namespace {

constexpr UsbProductRange kEveryProduct{0x0000, 0xFFFF};

// The vendor IDs are the chip makers' own. 10C4 also names products that are
// no serial bridge: only its EAxx products are taken for CP210x.
constexpr std::array kChips = {
    AdapterChip{"FTDI", 0x0403, kEveryProduct, "ftdi_sio", true},
    AdapterChip{"CP210x", 0x10C4, {0xEA00, 0xEAFF}, "cp210x", false},
    AdapterChip{"CH340", 0x1A86, kEveryProduct, "ch341", false},
    AdapterChip{"PL2303", 0x067B, kEveryProduct, "pl2303", false},
};

// Exactly four digits keep the value within 16 bits: "10C4" gives 0x10C4, while "403" fails by its
// length and "0x10" at the x.
std::optional<std::uint16_t> HexId(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    std::uint16_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

std::span<const AdapterChip> AdapterChips() { return kChips; }

const AdapterChip* ChipOfUsbIds(std::string_view vendorId, std::string_view productId) {
    const auto vendor = HexId(vendorId);
    const auto product = HexId(productId);
    if (!vendor || !product) return nullptr;
    const auto row = std::find_if(kChips.begin(), kChips.end(), [&](const AdapterChip& chip) {
        // Both ends of the range belong to it: 10C4 with EA60 is a CP210x, 10C4 with EB00 matches
        // no row.
        return chip.vendorId == *vendor && chip.products.first <= *product &&
               *product <= chip.products.last;
    });
    return row == kChips.end() ? nullptr : &*row;
}

const AdapterChip* ChipOfLinuxDriver(std::string_view driver) {
    // A row may leave linuxDriver empty, and an empty name would match it.
    if (driver.empty()) return nullptr;
    const auto row = std::find_if(kChips.begin(), kChips.end(), [&](const AdapterChip& chip) {
        return chip.linuxDriver == driver;
    });
    return row == kChips.end() ? nullptr : &*row;
}

}  // namespace korvalith::cli
