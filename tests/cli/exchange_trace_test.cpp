/*
 * Replays made-up conversations between the PC and the unit into an ExchangeTrace and checks what
 * can be told from it afterwards. Play feeds in the bytes turn by turn, then ExplainFailure turns
 * the last command, its answer and the quiet time into an exit code and a sentence. No port is
 * opened and nothing is waited for, since the bytes come from tables and the moment of failure is
 * passed in. The remaining tests cover Begin, which starts a new operation, and the log printed to
 * a stream.
 */
#include "tools/cli/exchange_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tools/cli/exit_codes.h"

namespace korvalith::cli {
namespace {

using Bytes = std::vector<unsigned char>;

// One turn of the line: what the PC wrote (each inner vector one write) and
// what it then read.
struct Turn {
    std::vector<Bytes> writes;
    Bytes reads;
};

// Hands over each write whole but the answer one byte at a time, so the trace has to join the
// reads itself. A turn's reads must follow its writes, because they are explained as the answer to
// them.
void Play(ExchangeTrace& trace, const std::vector<Turn>& turns) {
    for (const Turn& turn : turns) {
        for (const Bytes& w : turn.writes) trace.BytesWritten(w.data(), static_cast<int>(w.size()));
        for (unsigned char r : turn.reads) trace.BytesRead(&r, 1);
    }
}

// Bytes three and four are the address, high byte first: 08 00 and 08 40 appear in the expected
// texts as 0x0800 and 0x0840. Nothing else differs between the two, so "packet 2" can't be read
// from the bytes and has to be counted.
const Bytes kPacket1{0x02, 0xE3, 0x08, 0x00, 0x02, 0x46, 0x12, 0x34};
const Bytes kPacket2{0x02, 0xE3, 0x08, 0x40, 0x02, 0x46, 0x12, 0x34};

struct Case {
    const char* name;
    std::vector<Turn> turns;
    int exitCode;
    std::string text;
    // How long the line had been quiet when the operation gave up: a read
    // that waited out its 250 ms, or one that failed at once.
    std::chrono::milliseconds quiet = std::chrono::milliseconds(260);
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Explained : public testing::TestWithParam<Case> {};

TEST_P(Explained, ByTheLastCommandAndItsAnswer) {
    ExchangeTrace trace(nullptr);
    Play(trace, GetParam().turns);
    // The second argument plays the part of the current time, so a 260 ms silence is tested
    // without sleeping.
    const FailureReason reason = ExplainFailure(trace, trace.LastActivity() + GetParam().quiet);
    EXPECT_EQ(reason.exitCode, GetParam().exitCode);
    EXPECT_EQ(reason.text, GetParam().text);
}

// Silence alone doesn't settle who is at fault. A complete command unanswered for 260 ms is the
// unit's failure, while the same silence after only 5 ms is the port's. A command cut short, such
// as 02 E4 or a lone D1, is a failed write even after 260 ms.
INSTANTIATE_TEST_SUITE_P(
    Failures, Explained,
    testing::Values(
        Case{"NothingWritten", {}, kExitPort, "writing to the device failed"},
        Case{"SilentHandshake",
             {{{{0x02}, {0xEA}}, {}}},
             kExitUnit,
             "no answer from the unit after CONNECT: expected STX CONNECT_REPLY (02 EB)"},
        Case{"WrongHandshake",
             {{{{0x02}, {0xEA}}, {0x02, 0x15}}},
             kExitUnit,
             "wrong answer from the unit after CONNECT: got 02 15, expected STX CONNECT_REPLY (02 "
             "EB)"},
        Case{
            "HandshakeWithoutStx",
            {{{{0x02}, {0xEA}}, {0xEB}}},
            kExitUnit,
            "wrong answer from the unit after CONNECT: got EB, expected STX CONNECT_REPLY (02 EB)"},
        Case{"PacketNaked",
             {{{kPacket1}, {0x02, 0x06}}, {{kPacket2}, {0x02, 0x15}}},
             kExitUnit,
             "wrong answer from the unit after PROGRAM_WRITE packet 2 at 0x0840: got 02 15, "
             "expected STX ACK (02 06)"},
        Case{"AnswerStoppedAfterStx",
             {{{kPacket1}, {0x02}}},
             kExitUnit,
             "the unit's answer after PROGRAM_WRITE packet 1 at 0x0800 stopped after 02: "
             "expected STX ACK (02 06)"},
        // The answer was right, so the next packet's write is what failed.
        Case{"LineLostAfterPacket",
             {{{kPacket1}, {0x02, 0x06}}},
             kExitPort,
             "writing to the device failed after PROGRAM_WRITE packet 1 at 0x0800"},
        Case{"SetAppValidCutShort",
             {{{kPacket1}, {0x02, 0x06}}, {{{0x02}, {0xE4}}, {}}},
             kExitPort,
             "writing to the device failed during SET_APP_VALID"},
        Case{"SilentAfterJump",
             {{{{0x02}, {0xE7}}, {}}},
             kExitUnit,
             "no answer from the unit after JUMP: expected STX ACK (02 06)"},
        Case{"UploadAnsweredWrongly",
             {{{{0xD0}}, {0xD2}}},
             kExitUnit,
             "wrong answer from the unit after CONFIG_UPLOAD: got D2, expected CONFIG_DATA (D1)"},
        Case{"RestoreUnanswered",
             {{{{0xD2}}, {}}},
             kExitUnit,
             "no answer from the unit after CONFIG_RESTORE: expected CONFIG_DATA (D1)"},
        Case{"RecordNotWritten",
             {{{{0xD1}}, {}}},
             kExitPort,
             "writing to the device failed during CONFIG_DATA"},
        Case{"DeviceGoneWhileWaiting",
             {{{kPacket1}, {}}},
             kExitPort,
             "the device failed while the answer to PROGRAM_WRITE packet 1 at 0x0800 was awaited "
             "(unplugged or hung up)",
             std::chrono::milliseconds(5)},
        // A wrong byte ends the operation at once too, and stays the unit's fault.
        Case{"WrongByteAtOnce",
             {{{{0x02}, {0xEA}}, {0xEB}}},
             kExitUnit,
             "wrong answer from the unit after CONNECT: got EB, expected STX CONNECT_REPLY (02 EB)",
             std::chrono::milliseconds(0)}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(ExchangeTrace, BeginForgetsEarlierOperations) {
    ExchangeTrace trace(nullptr);
    Play(trace, {{{{0x02}, {0xEA}}, {0x02, 0xEB, 1, 2, 3, 4}}, {{kPacket1}, {0x02, 0x06}}});
    EXPECT_EQ(trace.PacketsSent(), 1);
    // Both directions count: 2 bytes of CONNECT, 6 of its answer, 8 of the packet and 2 of its ACK
    // make 18.
    EXPECT_EQ(trace.LineBytes(), 2u + 6u + kPacket1.size() + 2u);
    trace.Begin();
    EXPECT_TRUE(trace.Sent().empty());
    EXPECT_TRUE(trace.Answer().empty());
    EXPECT_EQ(trace.PacketsSent(), 0);
}

TEST(ExchangeTrace, VerbosePrintsALinePerTurnOfTheConversation) {
    std::ostringstream err;
    {
        ExchangeTrace trace(&err);
        Play(trace, {{{{0x02}, {0xEA}}, {0x02, 0xEB, 0x31, 0x32, 0x33, 0x34}}, {{{0xEC}}, {}}});
    }
    // The two writes 02 and EA share one line. The text is compared after the block has destroyed
    // the trace, so the final EC, which no answer follows, must be printed by then.
    EXPECT_EQ(err.str(), "> 02 EA\n< 02 EB 31 32 33 34\n> EC\n");
}

}  // namespace
}  // namespace korvalith::cli
