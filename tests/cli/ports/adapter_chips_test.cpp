// The chips' table as both systems look it up: by the USB IDs Windows and
// sysfs give, in either case, and by the Linux driver when the IDs say nothing.

#include "tools/cli/ports/adapter_chips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace korvalith::cli {
namespace {

std::string Hex(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(id));
    return text;
}

TEST(ChipOfUsbIds, FindsEachFamilyByItsIdsInEitherCase) {
    const struct {
        std::string vendor, product;
        const char* name;  // nullptr: no chip
        bool timer;
        const char* driver;
    } cases[] = {
        {"0403", "6001", "FTDI", true, "ftdi_sio"},
        {"0403", "6015", "FTDI", true, "ftdi_sio"},
        {"0403", "6010", "FTDI", true, "ftdi_sio"},
        {"10C4", "EA60", "CP210x", false, "cp210x"},
        {"10c4", "ea70", "CP210x", false, "cp210x"},
        // The edges of the one vendor's products that are CP210x.
        {"10C4", "EA00", "CP210x", false, "cp210x"},
        {"10C4", "EAFF", "CP210x", false, "cp210x"},
        {"1A86", "7523", "CH340", false, "ch341"},
        {"1a86", "5523", "CH340", false, "ch341"},
        {"067B", "2303", "PL2303", false, "pl2303"},
        {"067b", "23A3", "PL2303", false, "pl2303"},
        // The same vendor, products outside the family's.
        {"10C4", "E9FF", nullptr, false, ""},
        {"10C4", "EB00", nullptr, false, ""},
        {"10c4", "8a2a", nullptr, false, ""},
        // Unknown makers: a board's own USB, a root hub.
        {"2341", "0043", nullptr, false, ""},
        {"1D6B", "0002", nullptr, false, ""},
        // Not four hex digits: nothing, not a near match.
        {"403", "6001", nullptr, false, ""},
        {"04030", "6001", nullptr, false, ""},
        {"0403", "600", nullptr, false, ""},
        {"04G3", "6001", nullptr, false, ""},
        {"0403", " 6001", nullptr, false, ""},
        {"0403", "6001\n", nullptr, false, ""},
        {"", "", nullptr, false, ""},
    };
    for (const auto& c : cases) {
        const std::string ids = c.vendor + ":" + c.product;
        const AdapterChip* chip = ChipOfUsbIds(c.vendor, c.product);
        if (c.name == nullptr) {
            EXPECT_EQ(chip, nullptr) << ids << " is " << chip->name;
            continue;
        }
        ASSERT_NE(chip, nullptr) << ids;
        EXPECT_EQ(chip->name, c.name) << ids;
        EXPECT_EQ(chip->holdsAnswersOnTimer, c.timer) << ids;
        EXPECT_EQ(chip->linuxDriver, c.driver) << ids;
    }
}

// A row placed after a broader one of the same vendor would never be found.
TEST(AdapterChips, EveryRowIsFoundByItsOwnIdsAndItsOwnDriver) {
    ASSERT_FALSE(AdapterChips().empty());
    std::set<std::string_view> names, drivers;
    for (const AdapterChip& row : AdapterChips()) {
        EXPECT_FALSE(row.name.empty());
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " has two rows";
        EXPECT_LE(row.products.first, row.products.last) << row.name;
        for (const std::uint16_t product : {row.products.first, row.products.last}) {
            EXPECT_EQ(ChipOfUsbIds(Hex(row.vendorId), Hex(product)), &row)
                << row.name << " " << Hex(row.vendorId) << ":" << Hex(product);
        }
        if (row.linuxDriver.empty()) continue;
        EXPECT_TRUE(drivers.insert(row.linuxDriver).second) << row.linuxDriver << " twice";
        EXPECT_EQ(ChipOfLinuxDriver(row.linuxDriver), &row) << row.linuxDriver;
    }
}

TEST(ChipOfLinuxDriver, TakesTheKernelsDriverNamesAlone) {
    EXPECT_EQ(ChipOfLinuxDriver("ftdi_sio"), ChipOfUsbIds("0403", "6001"));
    EXPECT_EQ(ChipOfLinuxDriver("cp210x"), ChipOfUsbIds("10C4", "EA60"));
    EXPECT_EQ(ChipOfLinuxDriver("ch341"), ChipOfUsbIds("1A86", "7523"));
    EXPECT_EQ(ChipOfLinuxDriver("pl2303"), ChipOfUsbIds("067B", "2303"));
    // cdc_acm serves boards of many makers; a display name is no driver.
    for (const char* driver : {"cdc_acm", "", "FTDI", "CP210x", "ftdi", "FTDI_SIO", "ftdi_sio\n"})
        EXPECT_EQ(ChipOfLinuxDriver(driver), nullptr) << driver;
}

}  // namespace
}  // namespace korvalith::cli
