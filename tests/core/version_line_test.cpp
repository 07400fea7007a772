// The line that shows the versions the boot loader reported.

#include "unit/version_line.h"

#include <gtest/gtest.h>

#include <string>

namespace korvalith {
namespace {

struct VersionLineCase {
    VersionBytes bytes;
    std::string line;
};

TEST(VersionLineTest, PutsTheBytesInPlaceUnconvertedAndEndsAtTheFirstZero) {
    using namespace std::string_literals;
    const VersionLineCase cases[] = {
        {{'1', '2', '3', '4'}, "BootLoader Version: 1.2   Application Version: 3.4"},
        {{'1', '2', '3', 0x00}, "BootLoader Version: 1.2   Application Version: 3."},
        {{'1', 0x00, '3', '4'}, "BootLoader Version: 1."},
        {{0x00, 0x00, 0x00, 0x00}, "BootLoader Version: "},
        // A byte is a character as it stands: 0x01 stays, 0xE9 is Latin-1.
        {{0x01, '2', 0xE9, '4'}, "BootLoader Version: \x01.2   Application Version: \xE9.4"s},
    };
    for (const VersionLineCase& c : cases) {
        EXPECT_EQ(ComposeVersionLine(c.bytes), c.line)
            << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' ' << int(c.bytes[2]) << ' '
            << int(c.bytes[3]);
    }
}

}  // namespace
}  // namespace korvalith
