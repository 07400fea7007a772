// The telnet stream both ways: escaping, commands and subnegotiations, and
// sequences cut anywhere between two reads.

#include "link/net/telnet_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace korvalith::net {
namespace {

using namespace telnet;
using Kind = TelnetEvent::Kind;

struct Decoded {
    ByteVector data;
    std::vector<TelnetEvent> events;
};

// Feeds `wire` in pieces of at most `piece` bytes.
Decoded Decode(const ByteVector& wire, std::size_t piece) {
    TelnetDecoder decoder;
    Decoded out;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        decoder.Feed(wire.data() + at, std::min(piece, wire.size() - at), out.data, out.events);
    }
    return out;
}

struct DecodeCase {
    const char* name;
    ByteVector wire;
    ByteVector data;
    std::vector<TelnetEvent> events;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class TelnetDecode : public testing::TestWithParam<DecodeCase> {};

// Every case is fed whole, byte by byte and in every two-piece split: a
// command cut anywhere between two reads decodes the same.
TEST_P(TelnetDecode, GivesTheSameDataAndEventsHoweverTheBytesAreCut) {
    const DecodeCase& c = GetParam();
    const Decoded whole = Decode(c.wire, c.wire.size() + 1);
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.events, c.events);

    const Decoded single = Decode(c.wire, 1);
    EXPECT_EQ(single.data, c.data);
    EXPECT_EQ(single.events, c.events);

    for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
        TelnetDecoder decoder;
        Decoded split;
        decoder.Feed(c.wire.data(), cut, split.data, split.events);
        decoder.Feed(c.wire.data() + cut, c.wire.size() - cut, split.data, split.events);
        EXPECT_EQ(split.data, c.data) << "cut after " << cut;
        EXPECT_EQ(split.events, c.events) << "cut after " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetDecode,
    testing::Values(
        DecodeCase{"PlainData", {0x02, 0xEB, 0x00, 0x0D, 0x0A}, {0x02, 0xEB, 0x00, 0x0D, 0x0A}, {}},
        DecodeCase{"DoubledIacIsOneFF",
                   {0x01, kIac, kIac, kIac, kIac, 0x02},
                   {0x01, 0xFF, 0xFF, 0x02},
                   {}},
        DecodeCase{"OptionsBetweenData",
                   {0x10, kIac, kWill, kBinary, 0x11, kIac, kDont, kEcho},
                   {0x10, 0x11},
                   {{Kind::kOption, kWill, kBinary, {}}, {Kind::kOption, kDont, kEcho, {}}}},
        DecodeCase{"SubnegotiationWithEscapedFF",
                   {kIac, kSb, kComPort, 101, 0x00, kIac, kIac, 0x4B, 0x00, kIac, kSe, 0x42},
                   {0x42},
                   {{Kind::kSubnegotiation, kSb, kComPort, {101, 0x00, 0xFF, 0x4B, 0x00}}}},
        DecodeCase{"OtherCommandsLeaveNoData",
                   {0x01, kIac, 241 /* NOP */, 0x02, kIac, 249 /* GA */},
                   {0x01, 0x02},
                   {{Kind::kCommand, 241, 0, {}}, {Kind::kCommand, 249, 0, {}}}},
        DecodeCase{"CommandInsideSubnegotiationEndsIt",
                   {kIac, kSb, kComPort, 107, kIac, kWill, kBinary, 0x33},
                   {0x33},
                   {{Kind::kOption, kWill, kBinary, {}}}}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

TEST(TelnetCodec, EveryByteValueSurvivesEscapingAndDecoding) {
    ByteVector all(256);
    std::iota(all.begin(), all.end(), 0);
    ByteVector wire;
    AppendEscaped(all.data(), all.size(), wire);
    EXPECT_EQ(wire.size(), 257u);  // 0xFF alone is doubled
    EXPECT_EQ(Decode(wire, 7).data, all);

    const ByteVector runOfFF(100, 0xFF);
    wire.clear();
    AppendEscaped(runOfFF.data(), runOfFF.size(), wire);
    const Decoded back = Decode(wire, 3);
    EXPECT_EQ(back.data, runOfFF);
    EXPECT_TRUE(back.events.empty());
}

TEST(TelnetCodec, SubnegotiationsAreFramedAndEscaped) {
    ByteVector wire;
    AppendSubnegotiation(kComPort, {1, 0x00, 0xFF, 0x4B, 0x00}, wire);
    EXPECT_EQ(wire, (ByteVector{kIac, kSb, kComPort, 1, 0x00, kIac, kIac, 0x4B, 0x00, kIac, kSe}));
    AppendOption(kDo, kBinary, wire);
    const Decoded back = Decode(wire, 2);
    ASSERT_EQ(back.events.size(), 2u);
    EXPECT_EQ(back.events[0].payload, (ByteVector{1, 0x00, 0xFF, 0x4B, 0x00}));
    EXPECT_EQ(back.events[1], (TelnetEvent{Kind::kOption, kDo, kBinary, {}}));
}

TEST(TelnetCodec, AnEndlessSubnegotiationIsCutAndTheStreamGoesOn) {
    ByteVector wire{kIac, kSb, kComPort};
    wire.insert(wire.end(), 10 * kMaxSubnegotiationBytes, 0x55);
    wire.insert(wire.end(), {kIac, kSe, 0x77});
    const Decoded back = Decode(wire, 64);
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_EQ(back.events[0].payload.size(), kMaxSubnegotiationBytes);
    EXPECT_EQ(back.data, ByteVector{0x77});
}

}  // namespace
}  // namespace korvalith::net
