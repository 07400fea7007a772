/*
 * Reads the number from a COM port name, with or without the device prefix, and gives 0 for names
 * of another form.
 */
#include "tools/cli/ports/com_port_name.h"

#include <cctype>

namespace korvalith::cli {

unsigned long ComPortNumber(std::string name) {
    if (name.starts_with("\\\\.\\")) name.erase(0, 4);
    // Leaves one to three digits after COM, so the result is at most 999 and cannot overflow.
    if (name.size() < 4 || name.size() > 6) return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    }
    unsigned long number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return number;
}

}  // namespace korvalith::cli
