// Why an operation failed, as the tool says it: each case runs a protocol
// operation against an in-memory device and explains what it gave back.

#include "tools/cli/output/failure_reason.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "config/config_record.h"
#include "tests/support/recording_device.h"
#include "tools/cli/exit_codes.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"
#include "unit/programming.h"

namespace korvalith::cli {
namespace {

using test::Bytes;
using test::RecordingDevice;

struct QuietProgress final : ProgressSink {
    void SetProgress(int) override {}
};

// Two packets of two bytes, at 0x0800 and 0x0840 (a 64-byte boundary between).
ExchangeResult DownloadTwoPackets(Link& link) {
    auto image = std::make_unique<FirmwareImage>();
    image->words[0] = {0x0800, 0x12, 0x34};
    image->words[1] = {0x0840, 0x12, 0x34};
    image->wordCount = 2;
    QuietProgress progress;
    return DownloadCode(link, *image, progress).exchange;
}

ExchangeResult DownloadNoWords(Link& link) {
    const auto image = std::make_unique<FirmwareImage>();
    QuietProgress progress;
    return DownloadCode(link, *image, progress).exchange;
}

ExchangeResult Connect(Link& link) {
    VersionBytes versions{};
    return ConnectBootLoader(link, versions);
}

ExchangeResult Upload(Link& link) {
    ConfigRecord record{};
    return UploadConfiguration(link, record.data(), kRecordSize);
}

ExchangeResult Restore(Link& link) {
    ConfigRecord record{};
    return RestoreConfiguration(link, record.data(), kRecordSize);
}

ExchangeResult Download(Link& link) {
    const ConfigRecord record{};
    return DownloadConfiguration(link, record.data(), kRecordSize);
}

// The device goes away as soon as it has taken the first write, after
// answering it with `answer`.
void LoseAfterFirstWrite(RecordingDevice& device, Bytes answer) {
    device.SetResponder([&device, answer](const Bytes&) {
        device.Lose();
        return answer;
    });
}

struct Case {
    const char* name;
    std::function<void(RecordingDevice&)> setUp;
    std::function<ExchangeResult(Link&)> operation;
    int exitCode;
    std::string text;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Explained : public testing::TestWithParam<Case> {};

TEST_P(Explained, ByTheCommandUnderWayAndWhatCameOfIt) {
    RecordingDevice device;
    GetParam().setUp(device);
    Link link;
    device.AttachTo(link);
    const ExchangeResult result = GetParam().operation(link);
    ASSERT_FALSE(result.Ok());
    const FailureReason reason = ExplainFailure(result);
    EXPECT_EQ(reason.exitCode, GetParam().exitCode);
    EXPECT_EQ(reason.text, GetParam().text);
}

const auto kNothing = [](RecordingDevice&) {};

INSTANTIATE_TEST_SUITE_P(
    Failures, Explained,
    testing::Values(
        Case{"SilentHandshake", kNothing, Connect, kExitUnit,
             "no answer from the unit after CONNECT: expected STX CONNECT_REPLY (02 EB)"},
        Case{"WrongHandshake",
             [](RecordingDevice& d) {
                 d.Queue({0x02, 0x15});
             },
             Connect, kExitUnit,
             "wrong answer from the unit after CONNECT: got 02 15, expected STX CONNECT_REPLY "
             "(02 EB)"},
        Case{"HandshakeWithoutStx", [](RecordingDevice& d) { d.Queue({0xEB}); }, Connect, kExitUnit,
             "wrong answer from the unit after CONNECT: got EB, expected STX CONNECT_REPLY (02 "
             "EB)"},
        Case{"FirstWriteTimesOut", [](RecordingDevice& d) { d.FailWritesFrom(0); }, Connect,
             kExitPort, "writing to the device timed out during CONNECT"},
        // A device lost during the version bytes: the handshake's answer had
        // begun, but no later command could reach the unit.
        Case{"LostDuringTheVersions",
             [](RecordingDevice& d) {
                 d.SetResponder([&d](const Bytes& written) {
                     if (written != Bytes{0xEA}) return Bytes{};
                     d.Lose();
                     return Bytes{0x02, 0xEB, 0x01};
                 });
             },
             Connect, kExitPort,
             "the device failed while the answer to CONNECT was awaited (unplugged or hung up)"},
        Case{"PacketNaked",
             [](RecordingDevice& d) {
                 d.Queue({0x02, 0x06, 0x02, 0x15});
             },
             DownloadTwoPackets, kExitUnit,
             "wrong answer from the unit after PROGRAM_WRITE packet 2 at 0x0840: got 02 15, "
             "expected STX ACK (02 06)"},
        Case{"AnswerStoppedAfterStx", [](RecordingDevice& d) { d.Queue({0x02}); },
             DownloadTwoPackets, kExitUnit,
             "the unit's answer after PROGRAM_WRITE packet 1 at 0x0800 stopped after 02: "
             "expected STX ACK (02 06)"},
        // The first packet was answered; the second one's write is what failed.
        Case{"SecondPacketNotWritten",
             [](RecordingDevice& d) {
                 d.Queue({0x02, 0x06});
                 d.FailWritesFrom(1);
             },
             DownloadTwoPackets, kExitPort,
             "writing to the device timed out during PROGRAM_WRITE packet 2 at 0x0840"},
        Case{"DeviceGoneWhileWaiting", [](RecordingDevice& d) { LoseAfterFirstWrite(d, {}); },
             DownloadTwoPackets, kExitPort,
             "the device failed while the answer to PROGRAM_WRITE packet 1 at 0x0800 was awaited "
             "(unplugged or hung up)"},
        Case{"SetAppValidCutShort", [](RecordingDevice& d) { LoseAfterFirstWrite(d, {}); },
             DownloadNoWords, kExitPort, "writing to the device failed during SET_APP_VALID"},
        Case{"SilentAfterJump",
             [](RecordingDevice& d) {
                 d.Queue({0x02, 0x06, 0x02, 0x06});
             },
             DownloadNoWords, kExitUnit,
             "no answer from the unit after JUMP: expected STX ACK (02 06)"},
        Case{"UploadAnsweredWrongly", [](RecordingDevice& d) { d.Queue({0xD2}); }, Upload,
             kExitUnit,
             "wrong answer from the unit after CONFIG_UPLOAD: got D2, expected CONFIG_DATA (D1)"},
        Case{"RestoreUnanswered", kNothing, Restore, kExitUnit,
             "no answer from the unit after CONFIG_RESTORE: expected CONFIG_DATA (D1)"},
        Case{"RecordLostPartWay",
             [](RecordingDevice& d) {
                 LoseAfterFirstWrite(d, {0xD1, 0x01, 0x02, 0x03});
             },
             Upload, kExitPort,
             "the device failed while the answer to CONFIG_UPLOAD was awaited (unplugged or hung "
             "up)"},
        Case{"RecordNotWritten", [](RecordingDevice& d) { d.FailWritesFrom(1); }, Download,
             kExitPort, "writing to the device timed out during CONFIG_DATA"}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(ExplainFailure, AClosedLinkFailsTheFirstWriteAsAMissingDevice) {
    Link link;
    const ExchangeResult result = Connect(link);
    EXPECT_EQ(result.stop, ExchangeStop::kWriteFailed);
    EXPECT_EQ(result.io, IoOutcome::kLost);
    const FailureReason reason = ExplainFailure(result);
    EXPECT_EQ(reason.exitCode, kExitPort);
    EXPECT_EQ(reason.text, "writing to the device failed during CONNECT");
}

}  // namespace
}  // namespace korvalith::cli
