#include "unit/version_line.h"

namespace korvalith {

std::string ComposeVersionLine(const VersionBytes& bytes) {
    std::string line = "BootLoader Version: x.x   Application Version: x.x";
    constexpr std::size_t kPositions[4] = {20, 22, 47, 49};
    for (std::size_t i = 0; i < 4; ++i) line[kPositions[i]] = static_cast<char>(bytes[i]);
    // The line is text: a version byte 0x00 ends it at its place.
    return line.substr(0, line.find('\0'));
}

}  // namespace korvalith
