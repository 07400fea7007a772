// Cutting the firmware image into PROGRAM_WRITE packets and laying them out.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "unit/programming.h"

namespace korvalith {
namespace {

using Bytes = std::vector<unsigned char>;

std::unique_ptr<FirmwareImage> ImageOf(const std::vector<ImageWord>& words) {
    auto image = std::make_unique<FirmwareImage>();
    for (const ImageWord& word : words) image->words[image->wordCount++] = word;
    return image;
}

// `count` words from `address` up, without a gap; the bytes tell the words apart.
std::vector<ImageWord> Run(std::uint16_t address, int count) {
    std::vector<ImageWord> words;
    for (int k = 0; k < count; ++k)
        words.push_back({static_cast<std::uint16_t>(address + 2 * k), static_cast<std::uint8_t>(k),
                         static_cast<std::uint8_t>(0x80 + k)});
    return words;
}

struct Cut {
    std::size_t next;  // what GatherPacket gave
    Bytes wire;        // what EncodePacket laid out
};

std::vector<Cut> CutIntoPackets(const FirmwareImage& image) {
    std::vector<Cut> cuts;
    std::size_t next = 0;
    while (next < image.wordCount) {
        ProgramPacket packet;
        next = GatherPacket(image, next, packet);
        std::array<std::uint8_t, protocol::kPacketHeaderSize + protocol::kPacketMaxData> out{};
        const int length = EncodePacket(packet, out);
        cuts.push_back({next, Bytes(out.begin(), out.begin() + length)});
    }
    return cuts;
}

// Start address and data length of each packet.
struct Shape {
    std::uint16_t address;
    int n;
    std::size_t next;
    bool operator==(const Shape&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << std::hex << "{0x" << s.address << ", n " << std::dec << s.n << ", next " << s.next
               << "}";
}

struct PacketCase {
    const char* name;
    std::vector<ImageWord> words;
    std::vector<Shape> shapes;
};
void PrintTo(const PacketCase& c, std::ostream* out) { *out << c.name; }

std::vector<ImageWord> Join(std::vector<ImageWord> a, const std::vector<ImageWord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PacketShapeTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(PacketShapeTest, EndsPacketsWhereTheImageSays) {
    const PacketCase& c = GetParam();
    const auto image = ImageOf(c.words);
    std::vector<Shape> shapes;
    for (const Cut& cut : CutIntoPackets(*image)) {
        ASSERT_GE(cut.wire.size(), 6u);
        EXPECT_EQ(cut.wire.size(), 6u + cut.wire[4]);
        shapes.push_back(
            {static_cast<std::uint16_t>(cut.wire[2] << 8 | cut.wire[3]), cut.wire[4], cut.next});
    }
    EXPECT_EQ(shapes, c.shapes);
}

INSTANTIATE_TEST_SUITE_P(
    Images, PacketShapeTest,
    ::testing::Values(
        PacketCase{
            "ThirtyTwoWordsOnABoundary", Run(0x0800, 32), {{0x0800, 32, 16}, {0x0820, 32, 32}}},
        PacketCase{"ThirtyTwoWordsOffABoundary",
                   Run(0x0808, 32),
                   {{0x0808, 32, 16}, {0x0828, 24, 28}, {0x0840, 8, 32}}},
        PacketCase{
            "SixtyFourBoundaryEndsAShortPacket", Run(0x083C, 3), {{0x083C, 4, 2}, {0x0840, 2, 3}}},
        PacketCase{"Gap", Join(Run(0x0800, 1), Run(0x0804, 1)), {{0x0800, 2, 1}, {0x0804, 2, 2}}},
        PacketCase{"RepeatedAddress",
                   Join(Run(0x0800, 1), Run(0x0800, 1)),
                   {{0x0800, 2, 1}, {0x0800, 2, 2}}},
        PacketCase{
            "StepBack", Join(Run(0x0802, 1), Run(0x0800, 1)), {{0x0802, 2, 1}, {0x0800, 2, 2}}},
        PacketCase{"TopOfMemoryThenZero",
                   Join(Run(0xFFFE, 1), Run(0x0000, 2)),
                   {{0xFFFE, 2, 1}, {0x0000, 4, 3}}},
        PacketCase{"RunEndsWithTheImage", Run(0x1000, 5), {{0x1000, 10, 5}}},
        PacketCase{"SingleWord", Run(0x0002, 1), {{0x0002, 2, 1}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PacketLayoutTest, HeaderThenByteZeroAndByteOneOfEachWordWithAnUncomplementedChecksum) {
    const auto image = ImageOf({{0x0800, 0x12, 0x34}, {0x0802, 0xFF, 0xFF}});
    const auto cuts = CutIntoPackets(*image);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].wire, (Bytes{0x02, 0xE3, 0x08, 0x00, 0x04, 0x44, 0x12, 0x34, 0xFF, 0xFF}));

    // Sixteen words of 0xFF 0xFF: 32 × 0xFF = 0x1FE0, kept to 0xE0.
    std::vector<ImageWord> ones;
    for (int k = 0; k < 16; ++k)
        ones.push_back({static_cast<std::uint16_t>(0xA0C0 + 2 * k), 0xFF, 0xFF});
    const auto full = CutIntoPackets(*ImageOf(ones));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(Bytes(full[0].wire.begin(), full[0].wire.begin() + 6),
              (Bytes{0x02, 0xE3, 0xA0, 0xC0, 0x20, 0xE0}));
}

TEST(PacketLayoutTest, PacketsOfAnIrregularImageCarryEveryWordOnceInOrderAndKeepTheRules) {
    // Runs of random length with gaps, steps back and repeats between them.
    std::mt19937 random(7);
    std::vector<ImageWord> words;
    std::uint16_t address = 0x0400;
    while (words.size() < 3000) {
        const int run = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < run; ++k, address = static_cast<std::uint16_t>(address + 2))
            words.push_back({address, static_cast<std::uint8_t>(random()),
                             static_cast<std::uint8_t>(random())});
        const int jump = static_cast<int>(random() % 5);
        address = static_cast<std::uint16_t>(jump == 0   ? address - 8
                                             : jump == 1 ? address - 2
                                                         : address + 2 * jump);
    }
    const auto image = ImageOf(words);

    Bytes sent;
    std::size_t before = 0;
    for (const Cut& cut : CutIntoPackets(*image)) {
        const Bytes& w = cut.wire;
        const unsigned start = static_cast<unsigned>(w[2] << 8 | w[3]);
        const int n = w[4];
        EXPECT_TRUE(n >= 2 && n <= 32 && n % 2 == 0) << n;
        EXPECT_EQ(cut.next - before, static_cast<std::size_t>(n / 2));
        EXPECT_EQ(start, image->words[before].address);
        EXPECT_LE(start % 64 + static_cast<unsigned>(n), 64u) << std::hex << start;
        unsigned sum = 0;
        for (std::size_t k = 0; k < cut.next - before; ++k) {
            EXPECT_EQ(image->words[before + k].address, (start + 2 * k) & 0xFFFF);
            sum += w[6 + 2 * k] + w[7 + 2 * k];
        }
        EXPECT_EQ(w[5], sum % 0x100);
        // A packet short of 32 bytes ended for a reason.
        const unsigned following = image->words[cut.next - 1].address + 2u;
        if (n < 32 && cut.next < image->wordCount) {
            EXPECT_TRUE(image->words[cut.next].address != following || following % 64 == 0)
                << std::hex << start;
        }
        sent.insert(sent.end(), w.begin() + 6, w.end());
        before = cut.next;
    }
    Bytes expected;
    for (const ImageWord& word : words) {
        expected.push_back(word.byte0);
        expected.push_back(word.byte1);
    }
    EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace korvalith
