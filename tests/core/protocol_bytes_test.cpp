// The protocol's names: one per byte, as every side gives them.

#include "unit/protocol_bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/boot_command_parser.h"

namespace korvalith {
namespace {

using namespace protocol;

// A row copied and half edited would give a byte two names or a name two
// bytes, and NameOf the first it meets.
TEST(ProtocolBytes, EachByteHasOneNameAndEachNameOneByte) {
    std::set<unsigned char> bytes;
    std::set<std::string> names;
    for (const ProtocolByte& named : kProtocolBytes) {
        EXPECT_TRUE(bytes.insert(named.byte).second) << named.name;
        EXPECT_TRUE(names.insert(named.name).second) << named.name;
        EXPECT_STREQ(NameOf(named.byte), named.name);
    }
    EXPECT_EQ(NameOf(0x99), nullptr);
    EXPECT_STREQ(NameOf(CONNECT_REPLY), "CONNECT_REPLY");
}

TEST(ProtocolBytes, TheTestParserNamesACommandOutOfPlace) {
    test::BootCommandParser parser;
    EXPECT_THAT(parser.Feed({STX, CONNECT, STX, 0x99, STX, JUMP}), testing::SizeIs(1));
    EXPECT_THAT(parser.Errors(), testing::ElementsAre("unknown boot loader command EA (CONNECT)",
                                                      "unknown boot loader command 99"));
}

}  // namespace
}  // namespace korvalith
