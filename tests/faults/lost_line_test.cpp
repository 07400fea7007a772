// The line lost (the pseudo-terminal closed under the window) during connect,
// download and upload: the window's failure lines, no hang, and a later
// Connect to a fresh unit that works.

#include <QLineEdit>
#include <QProgressBar>

#include <gmock/gmock.h>

#include <chrono>
#include <ostream>

#include "config/config_record.h"
#include "tests/faults/fault_fixture.h"

namespace korvalith::test {
namespace {

using namespace std::chrono_literals;

// A lost line fails every read and write at once; nothing may wait longer
// than a read time-out or two.
constexpr long long kNoHangMs = 1500;

// What the unit sends before its line goes; empty for nothing at all.
struct Loss {
    const char* name;
    Bytes sentBefore;
};

std::string LossName(const ::testing::TestParamInfo<Loss>& info) { return info.param.name; }
void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.name; }

// The script of a unit that sends `before` in answer to `command` and then
// loses its line, once the PC has had the bytes.
void LoseLineAfter(ScriptedUnit& unit, Bytes command, const Bytes& before) {
    unit.Expect(std::move(command));
    if (!before.empty()) unit.Reply(before).Silence(100ms);
    unit.CloseLine();
}

class LineLostDuringConnect : public FaultTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(LineLostDuringConnect, FailsConnectThenAFreshUnitConnects) {
    LoseLineAfter(unit_, {0x02, 0xEA}, GetParam().sentBefore);
    const QStringList before = LogLines();

    EXPECT_LT(TimedClick("ConnectButton"), kNoHangMs);
    EXPECT_TRUE(unit_.WaitDone());
    EXPECT_THAT(unit_.Failures(), ::testing::IsEmpty());
    EXPECT_EQ(
        LogLines(),
        before + QStringList{QStringLiteral("ERROR Connecting to Korvalith unit via comm port!")});
    EXPECT_EQ(EnabledButtons(), NotConnectedButtons());

    StartUnit();
    ExpectConnectWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineLostDuringConnect,
    ::testing::Values(Loss{"NoReply", {}}, Loss{"AfterStx", {0x02}},
                      // The handshake's tested bytes came; the device went before the versions.
                      Loss{"AfterOneVersionByte", {0x02, 0xEB, '1'}}),
    LossName);

class LineLostDuringUpload : public FaultTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(LineLostDuringUpload, FailsUploadKeepsTheRecordThenAFreshUnitUploads) {
    ConnectToUnit();
    LoseLineAfter(unit_, {0xD0}, GetParam().sentBefore);
    ConfigRecord& record = Kept().record;
    record.fill(0x5A);
    const ConfigRecord kept = record;
    const QStringList before = LogLines();

    EXPECT_LT(TimedClick("UploadConfigurationButton"), kNoHangMs);
    EXPECT_TRUE(unit_.WaitDone());
    EXPECT_EQ(LogLines(),
              before + QStringList{QStringLiteral("No configuration response from unit")});
    EXPECT_EQ(Kept().record, kept);
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->text(), QString());
    EXPECT_EQ(EnabledButtons(), ConnectedButtons());

    EXPECT_LT(TimedClick("DisconnectButton"), kNoHangMs);
    EXPECT_EQ(LogLines().last(), QStringLiteral("Disconnected from Korvalith unit"));
    StartUnit();
    ExpectConnectWorks();
    ClickMain("UploadConfigurationButton");
    EXPECT_EQ(LogLines().last(), QStringLiteral("Configuration uploaded from unit"));
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->text(), QStringLiteral("KORVALITH READY"));
}

INSTANTIATE_TEST_SUITE_P(Faults, LineLostDuringUpload,
                         ::testing::Values(Loss{"NoReply", {}}, Loss{"MidRecord",
                                                                     {0xD1, 'K', 'O', 'R', 'V',
                                                                      0x1F, 30, 4, 4, 60, 50}}),
                         LossName);

TEST_F(FaultTest, LineLostBeforeTheUploadCommandFailsAtOnce) {
    ConnectToUnit();
    unit_.CloseLine();
    ASSERT_TRUE(unit_.WaitDone());
    const QStringList before = LogLines();

    EXPECT_LT(TimedClick("UploadConfigurationButton"), kNoHangMs);
    EXPECT_EQ(LogLines(),
              before + QStringList{QStringLiteral("No configuration response from unit")});
    EXPECT_LT(TimedClick("DisconnectButton"), kNoHangMs);
    EXPECT_EQ(EnabledButtons(), NotConnectedButtons());
    StartUnit();
    ExpectConnectWorks();
}

TEST_F(FaultTest, LineLostMidDownloadFailsTheDownloadThenAFreshUnitTakesTheFirmware) {
    sim::SimProcess& dropping = StartUnit({"--fault", "drop:5"});
    ExpectConnectWorks();
    ChooseFirmwareFile(QStringLiteral(KORVALITH_SAMPLE_HEX));
    ClickMain("LoadButton");
    ASSERT_EQ(LogLines().last(), QStringLiteral("Hex file loaded"));
    const QStringList before = LogLines();

    EXPECT_LT(TimedClick("DownloadButton"), kNoHangMs);
    const QStringList failed{QString(), QStringLiteral("Communicating with Boot Loader ... "),
                             QStringLiteral("Downloading code ... "),
                             QStringLiteral("No ACK response after PROGRAM_WRITE"),
                             QStringLiteral("ERROR downloading code!")};
    EXPECT_EQ(LogLines(), before + failed);
    const int progress = Main<QProgressBar>("DownloadProgressBar")->value();
    EXPECT_GT(progress, 0);
    EXPECT_LT(progress, 100);
    EXPECT_EQ(dropping.WaitExit(5000ms), 0);
    EXPECT_THAT(dropping.Stderr(), ::testing::HasSubstr("the line dropped after packet 5"));
    // Still connected, the download ready to be tried again.
    QStringList connectedLoaded = ConnectedButtons();
    connectedLoaded.insert(2, QStringLiteral("DownloadButton"));
    EXPECT_EQ(EnabledButtons(), connectedLoaded);

    EXPECT_LT(TimedClick("DisconnectButton"), kNoHangMs);
    EXPECT_EQ(LogLines().last(), QStringLiteral("Disconnected from Korvalith unit"));
    EXPECT_EQ(EnabledButtons(), NotConnectedButtons());

    StartUnit();
    ExpectConnectWorks();
    ChooseFirmwareFile(QStringLiteral(KORVALITH_SAMPLE_HEX));
    ClickMain("LoadButton");
    ClickMain("DownloadButton");
    const QStringList lines = LogLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3),
              QStringList({QStringLiteral("Jumping to Main Application"),
                           QStringLiteral("Code download complete"),
                           QStringLiteral("Disconnected from Korvalith unit")}));
    EXPECT_EQ(Main<QProgressBar>("DownloadProgressBar")->value(), 0);
}

}  // namespace
}  // namespace korvalith::test
