/*
 * Builds small firmware images word by word and checks the figures SummarizeImage derives from
 * them: address runs, packets, bytes on the line and the time they take. ImageOf and Consecutive
 * make the input, the table of cases gives the expected figures, and the last test sends one
 * summary through both PrintHexSummary and HexSummaryJson to show that they agree. Expected byte
 * totals are spelled out as sums of header, data and answer, so a change in the packet format
 * shows up as a change in one term.
 */
#include "tools/cli/files/hex_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace korvalith::cli {
namespace {

using testing::HasSubstr;

// Gives each word the same two data bytes, as only addresses matter here. The words keep the order
// of the list, including repeats and steps back. The count isn't checked against the room in the
// image, so lists must stay short.
std::unique_ptr<FirmwareImage> ImageOf(const std::vector<std::uint16_t>& addresses) {
    auto image = std::make_unique<FirmwareImage>();
    for (std::uint16_t address : addresses) {
        image->words[image->wordCount++] = ImageWord{address, 0x12, 0x34};
    }
    return image;
}

std::vector<std::uint16_t> Consecutive(std::uint16_t first, int words) {
    std::vector<std::uint16_t> addresses;
    // Addresses count bytes and a word takes two, hence the step of 2: 32 words from 0x0808 end
    // with the word at 0x0846, whose second byte is at 0x0847.
    for (int i = 0; i < words; ++i) addresses.push_back(static_cast<std::uint16_t>(first + 2 * i));
    return addresses;
}

// SET_APP_VALID (4) + PMEM_DATA_ERASE (2) + JUMP (2), each answered by STX ACK.
constexpr std::uint64_t kClosing = 6 + 4 + 4;

struct Case {
    const char* name;
    std::vector<std::uint16_t> addresses;
    std::vector<AddressRun> runs;
    std::uint32_t packets;
    std::uint64_t lineBytes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Summary : public testing::TestWithParam<Case> {};

TEST_P(Summary, CountsRunsPacketsAndLineBytes) {
    const Case& c = GetParam();
    const HexSummary s = SummarizeImage(*ImageOf(c.addresses));
    EXPECT_EQ(s.words, c.addresses.size());
    // Must stop the test on a mismatch, or the loop below would index past the shorter list.
    ASSERT_EQ(s.runs.size(), c.runs.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        EXPECT_EQ(s.runs[i].first, c.runs[i].first) << "run " << i;
        EXPECT_EQ(s.runs[i].last, c.runs[i].last) << "run " << i;
        EXPECT_EQ(s.runs[i].words, c.runs[i].words) << "run " << i;
    }
    EXPECT_EQ(s.packets, c.packets);
    EXPECT_EQ(s.lineBytes, c.lineBytes);
    EXPECT_DOUBLE_EQ(s.lineSeconds, static_cast<double>(c.lineBytes) * 10 / 19200);
}

// A run goes on only while the next word's address is exactly 2 higher, and each run starts a new
// packet. In AcrossBoundary, 56 bytes lie before 0x0840, sent as 32 and 24, and 8 after it: 40 +
// 32 + 16 + 14 = 102 bytes on the line.
INSTANTIATE_TEST_SUITE_P(
    Images, Summary,
    testing::Values(Case{"Empty", {}, {}, 0, kClosing},
                    // One run cut into packets of 32, 24 and 8 data bytes at the 64-byte boundary.
                    Case{"AcrossBoundary",
                         Consecutive(0x0808, 32),
                         {{0x0808, 0x0847, 32}},
                         3,
                         (6 + 32 + 2) + (6 + 24 + 2) + (6 + 8 + 2) + kClosing},
                    Case{"Gap",
                         {0x0800, 0x0804},
                         {{0x0800, 0x0801, 1}, {0x0804, 0x0805, 1}},
                         2,
                         2 * 10 + kClosing},
                    Case{"StepBack",
                         {0x0802, 0x0800},
                         {{0x0802, 0x0803, 1}, {0x0800, 0x0801, 1}},
                         2,
                         2 * 10 + kClosing},
                    Case{"Repeat",
                         {0x0800, 0x0800},
                         {{0x0800, 0x0801, 1}, {0x0800, 0x0801, 1}},
                         2,
                         2 * 10 + kClosing},
                    // No 16-bit wrap: the top word and the bottom word are two runs.
                    Case{"TopOfMemory",
                         {0xFFFC, 0xFFFE, 0x0000},
                         {{0xFFFC, 0xFFFF, 2}, {0x0000, 0x0001, 1}},
                         2,
                         (6 + 4 + 2) + (6 + 2 + 2) + kClosing}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(HexSummaryOutput, TextAndJsonCarryTheSameFigures) {
    auto image = ImageOf(Consecutive(0x0808, 32));
    // The two bytes get different values so that swapping them in either output would fail.
    image->startAddressByte0 = 0x12;
    image->startAddressByte2 = 0x56;
    const HexSummary s = SummarizeImage(*image);

    std::ostringstream text;
    PrintHexSummary(s, "fw.hex", text);
    // The text rounds 102 * 10 / 19200 = 0.053125 to 0.05, while the JSON below keeps the full
    // value.
    EXPECT_EQ(text.str(),
              "File: fw.hex\n"
              "Words: 32 (64 data bytes)\n"
              "Address runs (file order): 1\n"
              "  0x0808-0x0847  32 words\n"
              "Packets: 3\n"
              "Start-address bytes: 0x12 (byte 0), 0x56 (byte 2)\n"
              "Bytes on the line: 102 (packets, closing commands, answers)\n"
              "Line-rate time at 19200 baud: 0.05 s\n");

    const auto json = HexSummaryJson(s, "fw.hex");
    EXPECT_EQ(json["words"], 32);
    EXPECT_EQ(json["dataBytes"], 64);
    // JSON has no hexadecimal numbers, so the run's 0x0808 and 0x0847 appear here as 2056 and
    // 2119.
    EXPECT_EQ(json["runs"],
              nlohmann::ordered_json::parse(R"([{"first":2056,"last":2119,"words":32}])"));
    EXPECT_EQ(json["packets"], 3);
    EXPECT_EQ(json["startAddressByte0"], 0x12);
    EXPECT_EQ(json["startAddressByte2"], 0x56);
    EXPECT_EQ(json["lineBytes"], 102);
    EXPECT_EQ(json["baud"], 19200);
    EXPECT_DOUBLE_EQ(json["lineSeconds"].get<double>(), 102.0 * 10 / 19200);
}

}  // namespace
}  // namespace korvalith::cli
