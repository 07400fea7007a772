#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>

#include "config/config_record.h"
#include "config/pid_store.h"
#include "tests/gui/window_fixture.h"
#include "unit/protocol_bytes.h"

namespace korvalith::test {
namespace {

namespace p = protocol;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const kPidEdits[kPidFieldCount] = {"PIDSampleTime",          "ProportionalTermGain",
                                               "IntegralTermGain",       "IntegralTermSampleTime",
                                               "IntegralTermThreshold",  "DerivativeTermGain",
                                               "DerivativeTermThreshold"};

Bytes Record(std::uint8_t flagsByte, std::array<std::uint8_t, kPidFieldCount> pid,
             std::uint8_t output, const std::string& text) {
    Bytes r(kRecordSize, 0);
    r[kFlagsOffset] = flagsByte;
    std::copy(pid.begin(), pid.end(), r.begin() + kPidOffset);
    r[kPidOutputOffset] = output;
    std::copy(text.begin(), text.end(), r.begin() + kStartUpTextOffset);
    return r;
}

Bytes WithPrefix(unsigned char first, const Bytes& rest) {
    Bytes all(rest.size() + 1);
    all[0] = first;
    std::copy(rest.begin(), rest.end(), all.begin() + 1);
    return all;
}

class ConfigurationTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ConnectToUnit();
    }

    // Plays the unit's answer to an upload and clicks the button.
    void Upload(const Bytes& record, const char* button = "UploadConfigurationButton",
                unsigned char command = p::CONFIG_UPLOAD) {
        unit_.Expect({command}).Reply(WithPrefix(p::CONFIG_DATA, record));
        ClickMain(button);
        ASSERT_TRUE(unit_.WaitDone());
    }

    // Clicks Download Configuration and gives what went on the line.
    Bytes DownloadConfiguration() {
        const std::size_t before = unit_.Received().size();
        ClickMain("DownloadConfigurationButton");
        EXPECT_TRUE(unit_.WaitReceived(before + 1 + kRecordSize));
        return ReceivedSince(unit_, before);
    }

    QStringList Panel() const {
        QStringList checked;
        for (const char* group :
             {"TempUnitsSelect", "BacklightSelect", "AlarmSelect", "LEDBrightnessSelect"}) {
            QString item;
            for (QRadioButton* button : Main(group)->findChildren<QRadioButton*>()) {
                if (button->isChecked()) {
                    item = button->text();
                }
            }
            checked << item;
        }
        return checked;
    }

    QStringList PidTexts() const {
        QStringList texts;
        for (const char* name : kPidEdits) {
            texts << Pid<QLineEdit>(name)->text();
        }
        return texts;
    }
};

TEST_F(ConfigurationTest, UploadShowsTheRecordEverywhereAndDownloadSendsItBack) {
    const Bytes record = Record(0xEB, {30, 200, 4, 60, 50, 0, 255}, 0x05, "ABCDEFGHIJKLMNOPQRST");
    Upload(record);

    EXPECT_EQ(LogLines().last(), QStringLiteral("Configuration uploaded from unit"));
    EXPECT_EQ(Panel(), (QStringList{"Deg C", "On", "Audio", "High"}));
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    // A gain of 200 shows whole, although the user can type only two characters.
    EXPECT_EQ(PidTexts(), (QStringList{"30", "200", "4", "60", "50", "0", "255"}));
    EXPECT_TRUE(Pid<QCheckBox>("OutputPIDValues")->isChecked());
    EXPECT_EQ(Kept().pidStore.values,
              (std::array<std::int32_t, kPidFieldCount>{30, 200, 4, 60, 50, 0, 255}));
    EXPECT_EQ(Kept().pidStore.outputPidValues, 1);

    Bytes expected = record;
    expected[kFlagsOffset] = 0x2B;  // bits 6 and 7 go back as 0
    expected[kPidOutputOffset] = 0x01;
    EXPECT_EQ(DownloadConfiguration(), WithPrefix(p::CONFIG_DATA, expected));
    EXPECT_EQ(LogLines().last(), QStringLiteral("Configuration downloaded to unit"));
}

TEST_F(ConfigurationTest, RestoreAsksWithItsOwnCommandAndShowsTheDefaults) {
    Upload(Record(0x04, {30, 4, 4, 60, 50, 0, 10}, 0x00, "Ready"), "RestoreConfigurationButton",
           p::CONFIG_RESTORE);
    EXPECT_EQ(LogLines().last(),
              QStringLiteral("Configuration restored to default settings and uploaded from unit"));
    EXPECT_EQ(Panel(), (QStringList{"Deg F", "Off", "Visual", "Low"}));
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->text(), QStringLiteral("Ready"));
    EXPECT_FALSE(Pid<QCheckBox>("OutputPIDValues")->isChecked());
}

// What the window keeps of the unit lives in its session, not in the
// connection: the PID values and the record outlive Disconnect and Connect.
TEST_F(ConfigurationTest, TheStoreAndTheRecordOutliveDisconnectAndConnect) {
    Upload(Record(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0x01, "Kept"));
    const Bytes before = DownloadConfiguration();
    unit_.Expect(before).Expect({p::DISCONNECT});
    ClickMain("DisconnectButton");
    ASSERT_TRUE(unit_.WaitDone());
    ConnectToUnit();

    EXPECT_EQ(PidTexts(), (QStringList{"30", "4", "4", "60", "50", "0", "10"}));
    EXPECT_EQ(Kept().pidStore[PidField::SampleTime], 30);
    EXPECT_EQ(Kept().pidStore.outputPidValues, 1);
    const Bytes after = DownloadConfiguration();
    EXPECT_EQ(after, before);
    ASSERT_EQ(after.size(), 1 + kRecordSize);
    EXPECT_EQ(
        Bytes(after.begin() + 1 + kPidOffset, after.begin() + 1 + kPidOffset + kPidFieldCount),
        (Bytes{30, 4, 4, 60, 50, 0, 10}));
}

TEST_F(ConfigurationTest, AllZeroRecordShowsZerosAndTheClearedItems) {
    Upload(Bytes(kRecordSize, 0));
    EXPECT_EQ(LogLines().last(), QStringLiteral("Configuration uploaded from unit"));
    EXPECT_EQ(Panel(), (QStringList{"Deg F", "Off", "Visual", "Low"}));
    EXPECT_EQ(PidTexts(), (QStringList{"0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->text(), QString());
}

TEST_F(ConfigurationTest, SilentUnitAfterAGoodUploadLeavesEverythingAsItWas) {
    const Bytes record = Record(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0x01, "First");
    Upload(record);
    unit_.Expect({p::CONFIG_UPLOAD});
    ClickMain("UploadConfigurationButton");
    EXPECT_EQ(LogLines().last(), QStringLiteral("No configuration response from unit"));
    EXPECT_EQ(Panel(), (QStringList{"Deg C", "On", "Audio", "High"}));
    EXPECT_EQ(PidTexts(), (QStringList{"30", "4", "4", "60", "50", "0", "10"}));
    EXPECT_EQ(Kept().pidStore[PidField::SampleTime], 30);
    EXPECT_EQ(Bytes(Kept().record.begin(), Kept().record.end()), record);
}

TEST_F(ConfigurationTest, NothingPickedSendsTheVisualAlarmAndZeros) {
    Bytes expected(kRecordSize, 0);
    expected[kFlagsOffset] = 0x04;
    EXPECT_EQ(DownloadConfiguration(), WithPrefix(p::CONFIG_DATA, expected));
}

TEST_F(ConfigurationTest, PanelChoicesAndTypedTextArePacked) {
    for (const char* item :
         {"TempUnitsDegF", "BacklightOff", "AlarmsBoth", "LEDBrightnessMedium"}) {
        Click(Main<QRadioButton>(item));
    }
    auto* text = Main<QLineEdit>("StartUpDisplay");
    QTest::keyClicks(text, QStringLiteral("H"));
    QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QString(QChar(0xE9)), Qt::NoModifier);
    QTest::keyClicks(text, QStringLiteral("llo, this is far too long"));
    EXPECT_EQ(text->text().size(), 20);  // the user types 20 characters at most

    Bytes expected = Record(0x16, {}, 0, "H\xE9llo, this is far t");
    EXPECT_EQ(DownloadConfiguration(), WithPrefix(p::CONFIG_DATA, expected));
}

TEST_F(ConfigurationTest, StoreValueThatDoesNotFitStopsTheDownload) {
    Upload(Record(0x2B, {30, 4, 4, 60, 50, 0, 10}, 0x01, "Kept"));
    const Bytes bufferBefore(Kept().record.begin(), Kept().record.end());
    // 300 passes the dialog: a sample time has no upper bound there.
    AnswerModal<TPIDForm>([](TPIDForm* dialog) {
        auto* sampleTime = dialog->findChild<QLineEdit*>(QStringLiteral("PIDSampleTime"));
        sampleTime->clear();
        QTest::keyClicks(sampleTime, QStringLiteral("300"));
        Click(dialog->findChild<QAbstractButton*>(QStringLiteral("Button1")));
        EXPECT_FALSE(dialog->isVisible());
    });
    ClickMain("PIDButton");
    ASSERT_EQ(Kept().pidStore[PidField::SampleTime], 300);
    const std::size_t before = unit_.Received().size();

    ClickMain("DownloadConfigurationButton");

    EXPECT_THAT(
        LogLines().mid(LogLines().size() - 2),
        ElementsAre(
            QStringLiteral("PID sample time 300 does not fit the configuration record (0 to 255)"),
            QStringLiteral("ERROR downloading configuration to unit")));
    EXPECT_FALSE(unit_.WaitReceived(before + 1, Millis(100)));
    EXPECT_EQ(Bytes(Kept().record.begin(), Kept().record.end()), bufferBefore);
}

}  // namespace
}  // namespace korvalith::test
