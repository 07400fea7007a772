/*
 * Checks the HEX text made from a unit's memory, both against literal records and by reading it
 * back with ReadHexStrictly. Reading back shows that the written bytes, and no others, come
 * through at their addresses.
 */
#include "tools/sim/intel_hex_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/hex_text.h"

namespace korvalith::simtest {
namespace {

using sim::FormatIntelHex;
using sim::ProgramMemory;
using sim::StartAddress;
using testing::HasSubstr;

// Goes through Write, which marks the bytes as written. Setting memory.bytes directly changes a
// value without marking it.
void Put(ProgramMemory& memory, unsigned address, const std::string& text) {
    memory.Write(static_cast<std::uint16_t>(address),
                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(IntelHexWriter, EmptyMemoryIsOnlyTheEndRecord) {
    EXPECT_EQ(FormatIntelHex(ProgramMemory{}, std::nullopt), ":00000001FF\n");
}

TEST(IntelHexWriter, MatchesKnownRecords) {
    // Records whose checksums are known from outside this code.
    ProgramMemory memory;
    Put(memory, 0x0010, "address gap");
    // The start record's checksum makes its bytes add up to zero: 04 + 05 + 08 is 0x11, and 0x100
    // - 0x11 is 0xEF.
    EXPECT_EQ(FormatIntelHex(memory, StartAddress{0x08, 0x00}),
              ":0B0010006164647265737320676170A7\n"
              ":0400000500000800EF\n"
              ":00000001FF\n");
}

TEST(IntelHexWriter, WritesEveryRunAndNothingElse) {
    ProgramMemory memory;
    Put(memory, 0x0805, std::string(20, 'a'));  // 16 + 4 from an odd start
    Put(memory, 0x1000, "zz");
    // Ends on 0xFFFF, the last 16-bit address, where a counter that wraps would go wrong.
    Put(memory, 0xFFFE, "\x01\x02");
    memory.bytes[0x2000] = 0x00;  // changed but never written: not in the file

    std::string error;
    const auto content = ReadHexStrictly(FormatIntelHex(memory, std::nullopt), error);
    ASSERT_TRUE(content) << error;
    EXPECT_EQ(content->bytes.size(), 24u);
    // Two records for the 20 bytes and one for each pair: 4 records, 20 + 2 + 2 = 24 bytes.
    EXPECT_EQ(content->dataRecords, 4);
    for (unsigned a = 0x0805; a < 0x0805 + 20; ++a) EXPECT_EQ(content->bytes.at(a), 'a');
    EXPECT_EQ(content->bytes.at(0x1001), 'z');
    EXPECT_EQ(content->bytes.at(0xFFFF), 0x02);
    EXPECT_FALSE(content->startByte0.has_value());
}

TEST(IntelHexWriter, NeverWritesAFourByteDataRecordAtAddressZero) {
    // The PC's loader would take it for a start address.
    ProgramMemory memory;
    Put(memory, 0x0000, "ABCD");
    const std::string text = FormatIntelHex(memory, std::nullopt);
    // The four bytes are split, so the first record carries only two, 41 and 42.
    EXPECT_THAT(text, testing::StartsWith(":020000004142"));
    std::string error;
    const auto content = ReadHexStrictly(text, error);
    ASSERT_TRUE(content) << error;
    EXPECT_EQ(content->bytes.size(), 4u);
    EXPECT_EQ(content->bytes.at(3), 'D');
}

TEST(IntelHexWriter, StartAddressBytesComeBackInTheirPlaces) {
    std::string error;
    const auto content =
        ReadHexStrictly(FormatIntelHex(ProgramMemory{}, StartAddress{0x56, 0x12}), error);
    ASSERT_TRUE(content) << error;
    // Two different values, so that swapped places would show.
    EXPECT_EQ(content->startByte0, 0x12);
    EXPECT_EQ(content->startByte2, 0x56);
}

}  // namespace
}  // namespace korvalith::simtest
