// The service window against korvalith-sim: the two roads and the faults, as
// a technician would walk them, with the real line in between.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/gui/window_fixture.h"
#include "tests/support/hex_text.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using sim::SimProcess;
using simtest::ReadHexStrictly;
using simtest::ReadWholeFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const char* const kPidEdits[] = {"PIDSampleTime",          "ProportionalTermGain",
                                 "IntegralTermGain",       "IntegralTermSampleTime",
                                 "IntegralTermThreshold",  "DerivativeTermGain",
                                 "DerivativeTermThreshold"};
const QString kSample = QStringLiteral(KORVALITH_SAMPLE_HEX);

// The window's fixture with korvalith-sim on Port 1 in place of the scripted
// unit, which stays idle.
class WindowOnSim : public WindowTest {
protected:
    void TearDown() override {
        WindowTest::TearDown();
        sim_.reset();
    }
    void StartSim(std::vector<std::string> args) {
        sim_ = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(sim_->Running()) << sim_->Stderr();
        setenv("KORVALITH_PORT1", sim_->SlavePath().c_str(), 1);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    QStringList LastLines(int n) const { return LogLines().mid(LogLines().size() - n); }
    void Connect() {
        ClickMain("ConnectButton");
        ASSERT_EQ(LastLines(1), QStringList{"BootLoader Version: 1.4   Application Version: 3.3"});
    }
    void LoadAndDownloadSample() {
        ChooseFirmwareFile(kSample);
        ClickMain("LoadButton");
        ASSERT_EQ(LastLines(1), QStringList{"Hex file loaded"});
        ClickMain("DownloadButton");
    }
    QStringList Panel() const {
        QStringList checked;
        for (const char* group :
             {"TempUnitsSelect", "BacklightSelect", "AlarmSelect", "LEDBrightnessSelect"})
            for (QRadioButton* button : Main(group)->findChildren<QRadioButton*>())
                if (button->isChecked()) checked << button->text();
        return checked;
    }
    QStringList PidTexts() const {
        QStringList texts;
        for (const char* name : kPidEdits) texts << Pid<QLineEdit>(name)->text();
        return texts;
    }
    QString StartUpText() const { return Main<QLineEdit>("StartUpDisplay")->text(); }

    test::TempDir temp_{"korvalith-window-sim"};
    fs::path dir_ = temp_.Dir();
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(WindowOnSim, ConnectsShowsTheVersionsAndDisconnects) {
    StartSim({"--versions", "1.2,3.4"});
    ClickMain("ConnectButton");
    EXPECT_THAT(LastLines(2), ElementsAre("Connected to Korvalith unit via comm port 1",
                                          "BootLoader Version: 1.2   Application Version: 3.4"));
    ClickMain("DisconnectButton");
    EXPECT_EQ(LastLines(1), QStringList{"Disconnected from Korvalith unit"});
    // The line survives the port's closing: a second session connects too.
    ClickMain("ConnectButton");
    EXPECT_EQ(LastLines(1), QStringList{"BootLoader Version: 1.2   Application Version: 3.4"});
}

TEST_F(WindowOnSim, DownloadsTheSampleFirmwareIntoTheUnit) {
    const std::string memoryOut = Path("memory.hex");
    StartSim({"--memory-out", memoryOut});
    Connect();
    LoadAndDownloadSample();
    EXPECT_THAT(LastLines(6),
                ElementsAre("", "Communicating with Boot Loader ... ", "Downloading code ... ",
                            "Jumping to Main Application", "Code download complete",
                            "Disconnected from Korvalith unit"))
        << LogLines().join('|').toStdString();
    EXPECT_EQ(Main<QProgressBar>("DownloadProgressBar")->value(), 0);
    ASSERT_EQ(sim_->Stop(), 0);

    std::string error;
    const auto sample = ReadHexStrictly(ReadWholeFile(KORVALITH_SAMPLE_HEX), error);
    ASSERT_TRUE(sample) << error;
    const auto memory = ReadHexStrictly(ReadWholeFile(memoryOut), error);
    ASSERT_TRUE(memory) << error;
    EXPECT_EQ(memory->bytes, sample->bytes) << "the unit's memory holds the file's data";
    EXPECT_EQ(memory->startByte0, sample->startByte0);
    EXPECT_EQ(memory->startByte2, sample->startByte2);
}

TEST_F(WindowOnSim, ConfigurationRoundTripAndRestore) {
    const std::string recordFile = Path("record.bin");
    StartSim({"--record", recordFile});
    Connect();

    ClickMain("UploadConfigurationButton");
    EXPECT_EQ(LastLines(1), QStringList{"Configuration uploaded from unit"});
    const QStringList defaultsPanel = {"Deg C", "On", "Both", "Medium"};
    const QStringList defaultsPid = {"30", "4", "4", "60", "50", "0", "10"};
    EXPECT_EQ(Panel(), defaultsPanel);
    EXPECT_EQ(PidTexts(), defaultsPid);
    EXPECT_EQ(StartUpText(), "KORVALITH READY");
    EXPECT_FALSE(Pid<QCheckBox>("OutputPIDValues")->isChecked());

    for (const char* item : {"TempUnitsDegF", "BacklightOff", "AlarmsAudio", "LEDBrightnessHigh"})
        Click(Main<QRadioButton>(item));
    QLineEdit* text = Main<QLineEdit>("StartUpDisplay");
    text->clear();
    QTest::keyClicks(text, "SERVICE BAY 4");
    ClickMain("DownloadConfigurationButton");
    EXPECT_EQ(LastLines(1), QStringList{"Configuration downloaded to unit"});

    // Shown afresh from what the unit kept.
    Click(Main<QRadioButton>("TempUnitsDegC"));
    text->clear();
    ClickMain("UploadConfigurationButton");
    EXPECT_EQ(Panel(), (QStringList{"Deg F", "Off", "Audio", "High"}));
    EXPECT_EQ(StartUpText(), "SERVICE BAY 4");
    EXPECT_EQ(PidTexts(), defaultsPid);
    std::string expected = {0x22, 30, 4, 4, 60, 50, 0, 10, 0x00};
    expected += "SERVICE BAY 4";
    expected.resize(29, '\0');
    EXPECT_EQ(ReadWholeFile(recordFile), expected) << "the unit got exactly the packed record";

    ClickMain("RestoreConfigurationButton");
    EXPECT_EQ(LastLines(1),
              QStringList{"Configuration restored to default settings and uploaded from unit"});
    EXPECT_EQ(Panel(), defaultsPanel);
    EXPECT_EQ(StartUpText(), "KORVALITH READY");
    EXPECT_EQ(PidTexts(), defaultsPid);
}

// Each fault, as the window reports it.
enum class Road { Connect, Download };

struct FaultCase {
    const char* name;
    const char* fault;
    Road road;
    QStringList lastLines;
};

class WindowOnFaultySim : public WindowOnSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WindowOnFaultySim, ShowsTheWindowsLinesForIt) {
    const FaultCase& c = GetParam();
    StartSim({"--fault", c.fault});
    switch (c.road) {
    case Road::Connect:
        ClickMain("ConnectButton");
        break;
    case Road::Download:
        Connect();
        LoadAndDownloadSample();
        break;
    }
    EXPECT_EQ(LastLines(static_cast<int>(c.lastLines.size())), c.lastLines)
        << LogLines().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowOnFaultySim,
    ::testing::Values(FaultCase{"silent",
                                "silent",
                                Road::Connect,
                                {"ERROR Connecting to Korvalith unit via comm port!"}},
                      FaultCase{"bad_handshake",
                                "bad-handshake",
                                Road::Connect,
                                {"ERROR Connecting to Korvalith unit via comm port!"}},
                      FaultCase{"nak",
                                "nak:2",
                                Road::Download,
                                {"Downloading code ... ", "ERROR downloading code!"}},
                      FaultCase{"no_reply",
                                "no-reply:2",
                                Road::Download,
                                {"Downloading code ... ", "No ACK response after PROGRAM_WRITE",
                                 "ERROR downloading code!"}},
                      FaultCase{"jump_nak",
                                "jump-nak",
                                Road::Download,
                                {"Downloading code ... ", "Main Application not valid",
                                 "Code download complete", "Disconnected from Korvalith unit"}},
                      FaultCase{"drop",
                                "drop:2",
                                Road::Download,
                                {"Downloading code ... ", "No ACK response after PROGRAM_WRITE",
                                 "ERROR downloading code!"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(WindowOnSim, CutRecordShowsTheBytesThatCame) {
    // Record bytes 20 to 28 never come: they read as 0x00, and the start-up
    // text ends after the 11 characters that did.
    StartSim({"--fault", "short-record:20"});
    Connect();
    ClickMain("UploadConfigurationButton");
    EXPECT_EQ(LastLines(1), QStringList{"Configuration uploaded from unit"});
    EXPECT_EQ(StartUpText(), "KORVALITH R");
    EXPECT_EQ(PidTexts(), (QStringList{"30", "4", "4", "60", "50", "0", "10"}));
}

}  // namespace
}  // namespace korvalith::test
