#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>

#include <gmock/gmock.h>

#include "config/pid_store.h"
#include "tests/gui/window_fixture.h"

namespace korvalith::test {
namespace {

using ::testing::ElementsAre;

// The edits from top to bottom of the dialog, and the store entry of each.
struct EditField {
    const char* edit;
    PidField field;
};
const EditField kEdits[] = {
    {"PIDSampleTime", PidField::SampleTime},
    {"ProportionalTermGain", PidField::ProportionalGain},
    {"IntegralTermSampleTime", PidField::IntegralSampleTime},
    {"IntegralTermGain", PidField::IntegralGain},
    {"IntegralTermThreshold", PidField::IntegralThreshold},
    {"DerivativeTermGain", PidField::DerivativeGain},
    {"DerivativeTermThreshold", PidField::DerivativeThreshold},
};

class PidDialogTest : public WindowTest {
protected:
    static void Type(TPIDForm* dialog, const char* edit, const QString& text) {
        auto* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(edit));
        ASSERT_NE(field, nullptr) << edit;
        field->clear();
        QTest::keyClicks(field, text);
    }
    static void PressOk(TPIDForm* dialog) {
        Click(dialog->findChild<QAbstractButton*>(QStringLiteral("Button1")));
    }
    static QStringList Memo(TPIDForm* dialog) {
        const QString text =
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("StatusDisplay"))->toPlainText();
        return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
    }
    // Opens the dialog through PIDButton and runs `inside` while it shows;
    // the frame's close box shuts it afterwards if it is still open.
    void WithDialog(std::function<void(TPIDForm*)> inside) {
        bool ran = false;
        AnswerModal<TPIDForm>([&](TPIDForm* dialog) {
            ran = true;
            inside(dialog);
            if (dialog->isVisible()) {
                dialog->close();
            }
        });
        ClickMain("PIDButton");
        EXPECT_TRUE(ran);
        EXPECT_FALSE(pidForm_->isVisible());
    }
};

TEST_F(PidDialogTest, OkOnEmptyFieldsGivesTheNineLinesAndStaysOpen) {
    WithDialog([](TPIDForm* dialog) {
        EXPECT_TRUE(dialog->isModal());
        PressOk(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_THAT(
            Memo(dialog),
            ElementsAre("PID sample time is not valid", "PID sample time is too small",
                        "Proportional gain value is not valid", "Integral gain value is not valid",
                        "Integral sample time is not valid", "Integral sample time is too small",
                        "Integral threshold value is not valid",
                        "Derivative gain value is not valid",
                        "Derivative threshold value is not valid"));
        PressOk(dialog);  // the lines of every press pile up
        EXPECT_EQ(Memo(dialog).size(), 18);
    });
    // The memo is cleared at the next opening; the edits keep their texts.
    WithDialog([](TPIDForm* dialog) { EXPECT_TRUE(Memo(dialog).isEmpty()); });
}

TEST_F(PidDialogTest, EachEditWritesItsOwnStoreEntryAndAValidSetCloses) {
    const char* const texts[] = {"31", "1", "62", "2", "$33", "3", "x22"};
    WithDialog([&](TPIDForm* dialog) {
        for (std::size_t i = 0; i < std::size(kEdits); ++i) {
            Type(dialog, kEdits[i].edit, QString::fromLatin1(texts[i]));
        }
        dialog->findChild<QCheckBox*>(QStringLiteral("OutputPIDValues"))->setChecked(true);
        PressOk(dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(Memo(dialog).isEmpty());
    });
    const PidStore& store = Kept().pidStore;
    EXPECT_EQ(store[PidField::SampleTime], 31);
    EXPECT_EQ(store[PidField::ProportionalGain], 1);
    EXPECT_EQ(store[PidField::IntegralSampleTime], 62);
    EXPECT_EQ(store[PidField::IntegralGain], 2);
    EXPECT_EQ(store[PidField::IntegralThreshold], 0x33);
    EXPECT_EQ(store[PidField::DerivativeGain], 3);
    EXPECT_EQ(store[PidField::DerivativeThreshold], 0x22);
    EXPECT_EQ(store.outputPidValues, 1);
}

TEST_F(PidDialogTest, ValueOutOfRangeIsStoredAndStaysWhenClosedByTheFrame) {
    WithDialog([](TPIDForm* dialog) {
        for (const EditField& e : kEdits) {
            Type(dialog, e.edit, QStringLiteral("5"));
        }
        Type(dialog, "ProportionalTermGain", QStringLiteral("50"));
        PressOk(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_THAT(Memo(dialog), ElementsAre("Proportional gain value is out of range"));
        // Closed by the frame below: nothing is parsed, the 40 never gets in.
        Type(dialog, "ProportionalTermGain", QStringLiteral("40"));
        dialog->findChild<QCheckBox*>(QStringLiteral("OutputPIDValues"))->setChecked(true);
    });
    EXPECT_EQ(Kept().pidStore[PidField::ProportionalGain], 50);
    EXPECT_EQ(Kept().pidStore.outputPidValues, 0);
}

TEST_F(PidDialogTest, EditsLimitWhatIsTypedAndKeysDoNotPressOkOrClose) {
    WithDialog([](TPIDForm* dialog) {
        Type(dialog, "PIDSampleTime", QStringLiteral("12345"));
        Type(dialog, "ProportionalTermGain", QStringLiteral("-12"));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("PIDSampleTime"))->text(),
                  QStringLiteral("123"));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("ProportionalTermGain"))->text(),
                  QStringLiteral("-1"));

        QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("PIDSampleTime")),
                        Qt::Key_Return);
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(Memo(dialog).isEmpty());
    });
}

}  // namespace
}  // namespace korvalith::test
