// The window built for Windows, on a unit behind a COM port. Its Port 1 and
// Port 2 are left to their defaults (COM1 and COM2): the runner under wine
// (window_under_wine_test) puts korvalith-sim behind the COM port each case
// names, runs one case, and then checks what the unit kept.

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>

#include <string>

#include "tests/gui/window_driver.h"

namespace korvalith::test {
namespace {

using ::testing::ElementsAre;

const char* const kPidEdits[] = {"PIDSampleTime",          "ProportionalTermGain",
                                 "IntegralTermGain",       "IntegralTermSampleTime",
                                 "IntegralTermThreshold",  "DerivativeTermGain",
                                 "DerivativeTermThreshold"};

class WindowOnComPort : public WindowDriver {
protected:
    QStringList LastLines(int n) const { return LogLines().mid(LogLines().size() - n); }
    void Connect() {
        ClickMain("ConnectButton");
        ASSERT_EQ(LastLines(2),
                  (QStringList{"Connected to Korvalith unit via comm port 1",
                               "BootLoader Version: 1.4   Application Version: 3.3"}));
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
};

// The unit answers with the versions 1.2 and 3.4 on COM1.
TEST_F(WindowOnComPort, Port1ConnectsShowsTheVersionsAndDisconnects) {
    ClickMain("ConnectButton");
    EXPECT_THAT(LastLines(2), ElementsAre("Connected to Korvalith unit via comm port 1",
                                          "BootLoader Version: 1.2   Application Version: 3.4"));
    ClickMain("DisconnectButton");
    EXPECT_EQ(LastLines(1), QStringList{"Disconnected from Korvalith unit"});
    // The port opens again after its closing.
    ClickMain("ConnectButton");
    EXPECT_EQ(LastLines(1), QStringList{"BootLoader Version: 1.2   Application Version: 3.4"});
}

// The unit answers with the versions 1.2 and 3.4 on COM2; nothing is on COM1.
TEST_F(WindowOnComPort, Port2ConnectsThroughCom2) {
    Click(Main<QRadioButton>("CommPort2"));
    ClickMain("ConnectButton");
    EXPECT_THAT(LastLines(2), ElementsAre("Connected to Korvalith unit via comm port 2",
                                          "BootLoader Version: 1.2   Application Version: 3.4"));
}

// The unit on COM1; the firmware file is named by KORVALITH_SAMPLE_HEX. The
// runner compares the unit's memory with the file afterwards.
TEST_F(WindowOnComPort, DownloadsTheSampleFirmware) {
    const QString sample = qEnvironmentVariable("KORVALITH_SAMPLE_HEX");
    ASSERT_FALSE(sample.isEmpty()) << "KORVALITH_SAMPLE_HEX names the sample firmware";
    Connect();
    ChooseFirmwareFile(sample);
    ClickMain("LoadButton");
    ASSERT_EQ(LastLines(1), QStringList{"Hex file loaded"});
    ClickMain("DownloadButton");
    EXPECT_THAT(LastLines(6),
                ElementsAre("", "Communicating with Boot Loader ... ", "Downloading code ... ",
                            "Jumping to Main Application", "Code download complete",
                            "Disconnected from Korvalith unit"))
        << LogLines().join('|').toStdString();
    EXPECT_EQ(Main<QProgressBar>("DownloadProgressBar")->value(), 0);
}

// The unit on COM1 with its default record. The runner checks the record the
// unit kept: Deg F, backlight off, audio alarm, LED high, "SERVICE BAY 4".
TEST_F(WindowOnComPort, ConfigurationRoundTrip) {
    Connect();
    ClickMain("UploadConfigurationButton");
    EXPECT_EQ(LastLines(1), QStringList{"Configuration uploaded from unit"});
    const QStringList defaultsPid = {"30", "4", "4", "60", "50", "0", "10"};
    EXPECT_EQ(Panel(), (QStringList{"Deg C", "On", "Both", "Medium"}));
    EXPECT_EQ(PidTexts(), defaultsPid);
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->text(), "KORVALITH READY");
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
    EXPECT_EQ(text->text(), "SERVICE BAY 4");
    EXPECT_EQ(PidTexts(), defaultsPid);
}

}  // namespace
}  // namespace korvalith::test
