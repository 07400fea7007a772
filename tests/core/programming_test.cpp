// Writing the firmware image into the unit: packets, the closing commands,
// the lines and progress positions, and how each reply byte is judged.

#include "unit/programming.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/download_log.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/stopwatch.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::BootAnswer;
using test::BootCommand;
using test::Bytes;
using test::Download;
using test::DownloadLog;
using test::Millis;
using test::RecordingDevice;
using test::ScriptedUnit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace p = protocol;

std::unique_ptr<FirmwareImage> ImageOf(const std::vector<ImageWord>& words,
                                       std::uint8_t start0 = 0x00, std::uint8_t start2 = 0x00) {
    auto image = std::make_unique<FirmwareImage>();
    for (const ImageWord& word : words) image->words[image->wordCount++] = word;
    image->startAddressByte0 = start0;
    image->startAddressByte2 = start2;
    return image;
}

// 32 words from 0x0808: packets of 32, 24 and 8 data bytes.
std::unique_ptr<FirmwareImage> ThreePacketImage() {
    std::vector<ImageWord> words;
    for (int k = 0; k < 32; ++k)
        words.push_back({static_cast<std::uint16_t>(0x0808 + 2 * k), static_cast<std::uint8_t>(k),
                         static_cast<std::uint8_t>(0xF0 - k)});
    return ImageOf(words, 0x34, 0x12);
}

// Write calls of a full download of ThreePacketImage: three packets, then
// STX SET_APP_VALID byte2 byte0, STX PMEM_DATA_ERASE, STX JUMP one at a time.
constexpr int kWritesToJump = 3 + 4 + 2 + 2;

// STX ACK to everything, except `reply` to the one command named.
BootAnswer AnswerExcept(unsigned char code, int packetIndex, Bytes reply) {
    return [=](const BootCommand& command) {
        const bool named = command.code == code &&
                           (code != p::PROGRAM_WRITE || command.packetIndex == packetIndex);
        return named ? reply : test::AnswerStxAck(command);
    };
}

class ProgrammingTest : public ::testing::Test {
protected:
    void TearDown() override { session_.ClosePort(); }

    ServiceSession session_;
    Link& link_ = session_.GetLink();
};

TEST_F(ProgrammingTest, AWholeDownloadSendsPacketsThenTheClosingCommandsOneByteAtATime) {
    const auto image = ThreePacketImage();
    std::vector<BootCommand> commands;
    RecordingDevice device;
    device.SetResponder(test::BootLoaderResponder([&](const BootCommand& command) {
        commands.push_back(command);
        return test::AnswerStxAck(command);
    }));
    device.AttachTo(link_);
    DownloadLog reporter;

    EXPECT_EQ(Download(link_, *image, reporter), 1);
    EXPECT_THAT(reporter.lines, ElementsAre("Jumping to Main Application"));
    EXPECT_THAT(reporter.progress, ElementsAre(50, 87, 100));

    const auto writes = device.Writes();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(kWritesToJump));
    EXPECT_EQ(writes[0].size(), 6u + 32u);
    EXPECT_EQ(writes[1].size(), 6u + 24u);
    EXPECT_EQ(writes[2].size(), 6u + 8u);
    EXPECT_EQ(std::vector<Bytes>(writes.begin() + 3, writes.end()),
              (std::vector<Bytes>{{0x02}, {0xE4}, {0x12}, {0x34}, {0x02}, {0xE5}, {0x02}, {0xE7}}));

    Bytes data;
    for (const BootCommand& command : commands)
        if (command.code == p::PROGRAM_WRITE)
            data.insert(data.end(), command.data.begin(), command.data.end());
    Bytes expected;
    for (std::size_t k = 0; k < image->wordCount; ++k) {
        expected.push_back(image->words[k].byte0);
        expected.push_back(image->words[k].byte1);
    }
    EXPECT_EQ(data, expected);

    // SetupBuffers comes once, after JUMP's answer has been read.
    const auto events = device.Events();
    using Kind = RecordingDevice::Event::Kind;
    ASSERT_GE(events.size(), 4u);
    const auto tail = std::vector<RecordingDevice::Event>(events.end() - 4, events.end());
    EXPECT_EQ(tail[0].bytes, Bytes{0xE7});
    EXPECT_EQ(tail[1].kind, Kind::Read);
    EXPECT_EQ(tail[2].kind, Kind::Read);
    EXPECT_EQ(tail[3].kind, Kind::SetupBuffers);
    EXPECT_FALSE(device.Released());
}

TEST_F(ProgrammingTest, AnEmptyImageGoesStraightToSetAppValidWithTheStartAddressBytes) {
    FirmwareImage& image = session_.State().image;
    image.wordCount = 0;
    image.startAddressByte0 = 0xCD;
    image.startAddressByte2 = 0xAB;
    RecordingDevice device;
    device.SetResponder(test::BootLoaderResponder());
    device.AttachTo(link_);
    DownloadLog reporter;

    reporter.result = session_.DownloadCode(reporter);
    EXPECT_TRUE(reporter.result.ApplicationStarted());
    EXPECT_EQ(reporter.result.packetsSent, 0);
    EXPECT_THAT(reporter.progress, IsEmpty());
    EXPECT_EQ(device.Writes(),
              (std::vector<Bytes>{{0x02}, {0xE4}, {0xAB}, {0xCD}, {0x02}, {0xE5}, {0x02}, {0xE7}}));
}

struct ReplyCase {
    const char* name;
    unsigned char command;
    int packetIndex;
    Bytes reply;
    int result;
    std::vector<std::string> lines;
    int writes;  // write calls made, the named command's included
    std::vector<int> progress;
    JumpAnswer jump = JumpAnswer::kNotReached;
    int packetsSent = 3;
};
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReplyTableTest : public ProgrammingTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTableTest, EachReplyByteDrawsItsLineAndEndsTheSequenceWhereItShould) {
    const ReplyCase& c = GetParam();
    const auto image = ThreePacketImage();
    RecordingDevice device;
    device.SetResponder(test::BootLoaderResponder(AnswerExcept(c.command, c.packetIndex, c.reply)));
    device.AttachTo(link_);
    DownloadLog reporter;

    EXPECT_EQ(Download(link_, *image, reporter), c.result);
    EXPECT_EQ(reporter.lines, c.lines);
    EXPECT_EQ(device.Writes().size(), static_cast<std::size_t>(c.writes));
    EXPECT_EQ(reporter.progress, c.progress);
    const DownloadResult& result = reporter.result;
    EXPECT_EQ(result.jump, c.jump);
    EXPECT_EQ(result.ApplicationStarted(), c.jump == JumpAnswer::kAck);
    EXPECT_EQ(result.exchange.command, c.command);
    EXPECT_EQ(result.packetsSent, c.packetsSent);
    // The packets carry 16, 12 and 4 words.
    EXPECT_EQ(result.wordsSent, (std::array<int, 4>{0, 16, 28, 32})[c.packetsSent]);
    const auto events = device.Events();
    const bool setUp =
        !events.empty() && events.back().kind == RecordingDevice::Event::Kind::SetupBuffers;
    EXPECT_EQ(setUp, c.result == 1);
    EXPECT_FALSE(device.Released());
}

const std::vector<int> kAllProgress = {50, 87, 100};
const char* const kNoAckProgramWrite = "No ACK response after PROGRAM_WRITE";

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTableTest,
    ::testing::Values(
        ReplyCase{"PacketUnanswered",
                  p::PROGRAM_WRITE,
                  0,
                  {},
                  0,
                  {kNoAckProgramWrite},
                  1,
                  {50},
                  JumpAnswer::kNotReached,
                  1},
        ReplyCase{"PacketAckWithoutStx",
                  p::PROGRAM_WRITE,
                  0,
                  {0x06},
                  0,
                  {kNoAckProgramWrite},
                  1,
                  {50},
                  JumpAnswer::kNotReached,
                  1},
        ReplyCase{"PacketNak",
                  p::PROGRAM_WRITE,
                  0,
                  {0x02, 0x15},
                  0,
                  {},
                  1,
                  {50},
                  JumpAnswer::kNotReached,
                  1},
        ReplyCase{"PacketStxAlone",
                  p::PROGRAM_WRITE,
                  1,
                  {0x02},
                  0,
                  {},
                  2,
                  {50, 87},
                  JumpAnswer::kNotReached,
                  2},
        ReplyCase{"LastPacketUnanswered",
                  p::PROGRAM_WRITE,
                  2,
                  {},
                  0,
                  {kNoAckProgramWrite},
                  3,
                  kAllProgress},
        ReplyCase{"SetAppValidUnanswered", p::SET_APP_VALID, -1, {}, 0, {}, 7, kAllProgress},
        ReplyCase{"SetAppValidAckWithoutStx", p::SET_APP_VALID, -1, {0x06}, 0, {}, 7, kAllProgress},
        ReplyCase{"SetAppValidNak",
                  p::SET_APP_VALID,
                  -1,
                  {0x02, 0x15},
                  0,
                  {"No ACK response after SET_APP_VALID"},
                  7,
                  kAllProgress},
        ReplyCase{"EraseUnanswered", p::PMEM_DATA_ERASE, -1, {}, 0, {}, 9, kAllProgress},
        ReplyCase{"EraseStxAlone",
                  p::PMEM_DATA_ERASE,
                  -1,
                  {0x02},
                  0,
                  {"No ACK response after PMEM_DATA_ERASE"},
                  9,
                  kAllProgress},
        ReplyCase{"JumpAck",
                  p::JUMP,
                  -1,
                  {0x02, 0x06},
                  1,
                  {"Jumping to Main Application"},
                  11,
                  kAllProgress,
                  JumpAnswer::kAck},
        ReplyCase{"JumpNak",
                  p::JUMP,
                  -1,
                  {0x02, 0x15},
                  1,
                  {"Main Application not valid"},
                  11,
                  kAllProgress,
                  JumpAnswer::kNak},
        ReplyCase{"JumpStxAlone",
                  p::JUMP,
                  -1,
                  {0x02},
                  1,
                  {"Invalid response after JUMP command"},
                  11,
                  kAllProgress,
                  JumpAnswer::kNothing},
        ReplyCase{"JumpStxOther",
                  p::JUMP,
                  -1,
                  {0x02, 0x41},
                  1,
                  {"Invalid response after JUMP command"},
                  11,
                  kAllProgress,
                  JumpAnswer::kOther},
        ReplyCase{"JumpUnanswered", p::JUMP, -1, {}, 0, {}, 11, kAllProgress},
        ReplyCase{"JumpNakWithoutStx", p::JUMP, -1, {0x15}, 0, {}, 11, kAllProgress}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProgrammingTest, AFailedWriteEndsTheSequenceAtOnceWithoutALine) {
    const auto image = ThreePacketImage();
    // Each packet, then each single byte of the closing commands.
    for (int failing = 0; failing < kWritesToJump; ++failing) {
        RecordingDevice device;
        device.SetResponder(test::BootLoaderResponder());
        device.FailWritesFrom(failing);
        device.AttachTo(link_);
        DownloadLog reporter;
        EXPECT_EQ(Download(link_, *image, reporter), 0) << failing;
        EXPECT_THAT(reporter.lines, IsEmpty()) << failing;
        const auto events = device.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, RecordingDevice::Event::Kind::Write) << failing;
        EXPECT_EQ(device.Writes().size(), static_cast<std::size_t>(failing + 1));
    }
}

// A result no download filled in (a front end's placeholder, a path that
// forgot to run one) must never count as a flashed unit.
TEST(DownloadResultTest, OneMadeByDefaultIsNoSuccess) {
    const DownloadResult made;
    EXPECT_FALSE(made.Ok());
    EXPECT_FALSE(made.ApplicationStarted());
    EXPECT_EQ(made.exchange.stop, ExchangeStop::kNotRun);
}

TEST_F(ProgrammingTest, ADownloadOverTheLineWritesTheImageIntoTheUnit) {
    std::vector<ImageWord> words;
    for (int k = 0; k < 150; ++k)
        words.push_back({static_cast<std::uint16_t>(0x0100 + 2 * k),
                         static_cast<std::uint8_t>(3 * k), static_cast<std::uint8_t>(0xFF - k)});
    for (int k = 0; k < 40; ++k)
        words.push_back(
            {static_cast<std::uint16_t>(0x7FC0 + 2 * k), static_cast<std::uint8_t>(k), 0x00});
    const auto image = ImageOf(words, 0x00, 0x01);

    ScriptedUnit unit;
    unit.BindToPort(1);
    unit.AnswerBootLoader();
    ASSERT_TRUE(session_.OpenPort(1));
    DownloadLog reporter;
    EXPECT_EQ(Download(link_, *image, reporter), 1);
    EXPECT_THAT(reporter.lines, ElementsAre("Jumping to Main Application"));
    ASSERT_FALSE(reporter.progress.empty());
    EXPECT_EQ(reporter.progress.back(), 100);
    ASSERT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());

    // The unit's memory as the packets wrote it, checked against the image.
    std::vector<int> memory(0x10000, -1);
    std::vector<Bytes> closing;
    for (const BootCommand& command : unit.Commands()) {
        if (command.code != p::PROGRAM_WRITE) {
            closing.push_back(Bytes{command.code});
            closing.back().insert(closing.back().end(), command.data.begin(), command.data.end());
            continue;
        }
        unsigned sum = 0;
        for (std::size_t k = 0; k < command.data.size(); ++k) {
            memory[(command.address + k) & 0xFFFF] = command.data[k];
            sum += command.data[k];
        }
        EXPECT_EQ(command.checksum, sum % 0x100);
    }
    for (const ImageWord& word : words) {
        EXPECT_EQ(memory[word.address], word.byte0) << std::hex << word.address;
        EXPECT_EQ(memory[word.address + 1], word.byte1) << std::hex << word.address;
    }
    EXPECT_EQ(closing, (std::vector<Bytes>{{0xE4, 0x01, 0x00}, {0xE5}, {0xE7}}));
}

TEST_F(ProgrammingTest, ASilentUnitFailsTheFirstPacketAfterOneReadTimeOut) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    ASSERT_TRUE(session_.OpenPort(1));
    const auto image = ThreePacketImage();
    DownloadLog reporter;
    int result = -1;
    const auto ms = test::MillisecondsOf([&] { result = Download(link_, *image, reporter); });
    EXPECT_EQ(result, 0);
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 1500);
    EXPECT_THAT(reporter.lines, ElementsAre(kNoAckProgramWrite));
    ASSERT_TRUE(unit.WaitReceived(38));
    EXPECT_EQ(unit.Received().size(), 38u);
}

TEST_F(ProgrammingTest, ALineLostMidDownloadFailsAtOnce) {
    const auto image = ImageOf({{0x0800, 0x11, 0x22}, {0x0802, 0x33, 0x44}, {0x0900, 0x55, 0x66}});
    ScriptedUnit unit;
    unit.BindToPort(1);
    unit.Expect({0x02, 0xE3, 0x08, 0x00, 0x04, 0xAA, 0x11, 0x22, 0x33, 0x44})
        .Reply({0x02, 0x06})
        .Expect({0x02, 0xE3, 0x09, 0x00, 0x02, 0xBB, 0x55, 0x66})
        .Silence(Millis(50))  // the PC is waiting for the answer by now
        .CloseLine();
    ASSERT_TRUE(session_.OpenPort(1));
    DownloadLog reporter;
    int result = -1;
    const auto ms = test::MillisecondsOf([&] { result = Download(link_, *image, reporter); });
    EXPECT_EQ(result, 0);
    EXPECT_LT(ms, 200);
    EXPECT_THAT(reporter.lines, ElementsAre(kNoAckProgramWrite));
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

}  // namespace
}  // namespace korvalith
