// The readers of what a system says of a USB adapter: a latency timer's text
// and an idVendor or idProduct file (sysfs), a Windows hardware or instance
// ID, and the port name its Device Parameters give. A timer taken is 0 to 255,
// read from one to three digits with at most a line end after them, and reads
// the same written out again; IDs taken are four upper-case hex digits each,
// found after "VID_" and "PID_" in the ID (or the file's text itself, its case
// aside), and read the same from an ID made of them. The chip of IDs taken is
// a row whose vendor and products they are, and no row before it has them. A
// port name taken is COM and digits, read the same written out.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/cli/ports/adapter_chips.h"
#include "tools/cli/ports/com_port_name.h"
#include "tools/cli/ports/latency_timer.h"

namespace {

using namespace korvalith::cli;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

bool FourHexUpper(const std::string& id) {
    if (id.size() != 4) return false;
    for (char c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::islower(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Matches(const AdapterChip& chip, const UsbIds& ids) {
    const unsigned long vendor = std::stoul(ids.vendorId, nullptr, 16);
    const unsigned long product = std::stoul(ids.productId, nullptr, 16);
    return chip.vendorId == vendor && chip.products.first <= product &&
           product <= chip.products.last;
}

// The chip of IDs already checked to be four hex digits each.
void CheckChipOf(const UsbIds& ids) {
    const AdapterChip* chip = ChipOfUsbIds(ids.vendorId, ids.productId);
    FUZZ_CHECK(chip == ChipOfUsbIds(Lower(ids.vendorId), Lower(ids.productId)));
    for (const AdapterChip& row : AdapterChips()) {
        if (&row == chip) break;
        FUZZ_CHECK(!Matches(row, ids));
    }
    if (chip == nullptr) return;
    FUZZ_CHECK(Matches(*chip, ids));
    if (chip->holdsAnswersOnTimer) FUZZ_CHECK(ids.vendorId == "0403");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto ms = ParseLatencyTimer(text)) {
        FUZZ_CHECK(*ms >= 0 && *ms <= 255);
        std::string digits = text;
        if (!digits.empty() && digits.back() == '\n') digits.pop_back();
        FUZZ_CHECK(!digits.empty() && digits.size() <= 3);
        for (char c : digits) FUZZ_CHECK(c >= '0' && c <= '9');
        FUZZ_CHECK(std::stoi(digits) == *ms);
        FUZZ_CHECK(ParseLatencyTimer(std::to_string(*ms)) == ms);
        FUZZ_CHECK(ParseLatencyTimer(std::to_string(*ms) + "\n") == ms);
    }

    if (const auto ids = ParseUsbIds(text)) {
        FUZZ_CHECK(FourHexUpper(ids->vendorId) && FourHexUpper(ids->productId));
        const std::string upper = Upper(text);
        FUZZ_CHECK(upper.find("VID_" + ids->vendorId) != std::string::npos);
        FUZZ_CHECK(upper.find("PID_" + ids->productId) != std::string::npos);
        const auto again = ParseUsbIds("USB\\VID_" + ids->vendorId + "&PID_" + ids->productId);
        FUZZ_CHECK(again && again->vendorId == ids->vendorId && again->productId == ids->productId);
        CheckChipOf(*ids);
    }
    if (const auto id = ParseUsbIdAttribute(text)) {
        std::string digits = text;
        if (!digits.empty() && digits.back() == '\n') digits.pop_back();
        FUZZ_CHECK(FourHexUpper(*id) && *id == Upper(digits));
        FUZZ_CHECK(ParseUsbIdAttribute(*id + "\n") == id);
        FUZZ_CHECK(ParseUsbIdAttribute(Lower(*id)) == id);
        CheckChipOf(UsbIds{*id, *id});
    }
    if (const unsigned long number = ComPortNumber(text); number > 0) {
        std::string name = text.starts_with("\\\\.\\") ? text.substr(4) : text;
        FUZZ_CHECK(name.size() >= 4 && name.size() <= 6);
        FUZZ_CHECK(Upper(name.substr(0, 3)) == "COM");
        for (char c : name.substr(3)) FUZZ_CHECK(c >= '0' && c <= '9');
        FUZZ_CHECK(ComPortNumber("COM" + std::to_string(number)) == number);
    }
    return 0;
}
