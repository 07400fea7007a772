#include "tools/cli/output/exchange_trace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvalith::cli {
namespace {

using Bytes = std::vector<unsigned char>;

// One turn of the line: what the PC wrote (each inner vector one write) and
// what it then read.
struct Turn {
    std::vector<Bytes> writes;
    Bytes reads;
};

void Play(ExchangeTrace& trace, const std::vector<Turn>& turns) {
    for (const Turn& turn : turns) {
        for (const Bytes& w : turn.writes) trace.BytesWritten(w.data(), static_cast<int>(w.size()));
        for (unsigned char r : turn.reads) trace.BytesRead(&r, 1);
    }
}

const Bytes kPacket1{0x02, 0xE3, 0x08, 0x00, 0x02, 0x46, 0x12, 0x34};

TEST(ExchangeTrace, CountsEveryByteBothWays) {
    ExchangeTrace trace(nullptr);
    Play(trace, {{{{0x02}, {0xEA}}, {0x02, 0xEB, 1, 2, 3, 4}}, {{kPacket1}, {0x02, 0x06}}});
    EXPECT_EQ(trace.LineBytes(), 2u + 6u + kPacket1.size() + 2u);
}

TEST(ExchangeTrace, VerbosePrintsALinePerTurnOfTheConversation) {
    std::ostringstream err;
    {
        ExchangeTrace trace(&err);
        Play(trace, {{{{0x02}, {0xEA}}, {0x02, 0xEB, 0x31, 0x32, 0x33, 0x34}}, {{{0xEC}}, {}}});
    }
    EXPECT_EQ(err.str(), "> 02 EA\n< 02 EB 31 32 33 34\n> EC\n");
}

}  // namespace
}  // namespace korvalith::cli
