/*
 * Checks both windows against tables of expected geometry, captions and fonts, and then their tab
 * order, starting states, accessible names and a few colours. ExpectControl compares one widget
 * with one table row, and the tests walk the tables through it; TabChain and Items turn live
 * widgets into lists of strings, so that one comparison covers a whole window or group. The tables
 * are walked, not the windows: a control without a row goes unnoticed there, so a new one needs
 * its row here and, if it takes Tab focus, its place in the tab list.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <gmock/gmock.h>

#include "tests/gui/window_fixture.h"

namespace korvalith::test {
namespace {

struct Control {
    const char* name;
    // Left, top, width and height relative to the parent, as geometry() reports them: LoadButton's
    // {40, 96, 201, 25} covers x 40 to 240 and y 96 to 120.
    QRect place;
    const char* caption;  // button or label text, group title; nullptr: none
    int fontPx;           // 0: none of its own
    // Compared, like underline, just where fontPx is not 0; in the rows for the two rules and the
    // progress bar both are fillers.
    bool bold;
    bool underline;
};

// Keep the table rows short. They fill the bold and the underline column alike: B, B is bold and
// underlined, B, R is bold without underline.
constexpr bool B = true, R = false;

// Several rows share a right edge: 40 + 849 for the rules, 272 + 617 for the file name and 256 +
// 633 for the log all give 889. Moving that edge means changing these rows together.
const Control kMainControls[] = {
    {"PageHeading", {0, 0, 931, 57}, "Korvalith", 35, R, R},
    {"LoadButton", {40, 96, 201, 25}, "Load Korvalith Firmware", 13, B, R},
    {"FileNameDisplay", {272, 97, 617, 24}, nullptr, 13, R, R},
    {"DownloadButton", {40, 144, 201, 25}, "Download Firmware To Unit", 13, B, R},
    {"DownloadProgressBar", {272, 150, 617, 17}, nullptr, 0, R, R},
    {"TopLine", {40, 192, 849, 1}, nullptr, 0, R, R},
    {"StartUpDisplayLabel",
     {368, 216, 284, 16},
     "Start-Up Display ( 20 characters maximum )",
     13,
     B,
     B},
    {"UploadConfigurationButton", {40, 224, 233, 25}, "Upload Configuration From Unit", 13, B, R},
    {"StartUpDisplay", {368, 238, 521, 41}, nullptr, 27, R, R},
    {"DownloadConfigurationButton", {40, 272, 233, 25}, "Download Configuration To Unit", 13, B, R},
    {"TempUnitsSelect", {368, 304, 97, 105}, "Temp Units", 13, B, R},
    {"BacklightSelect", {503, 304, 98, 105}, "Backlight", 13, B, R},
    {"AlarmSelect", {640, 304, 97, 135}, "Alarms", 13, B, R},
    {"LEDBrightnessSelect", {776, 304, 113, 135}, "LED Brightness", 13, B, R},
    {"RestoreConfigurationButton", {40, 320, 233, 25}, "Restore Default Configuration", 13, B, R},
    {"PIDButton", {40, 414, 137, 25}, "PID Configuration", 13, B, R},
    {"BottomLine", {40, 464, 849, 1}, nullptr, 0, R, R},
    {"ConnectButton", {40, 488, 125, 25}, "Connect", 13, B, R},
    {"StatusLabel", {256, 491, 43, 16}, "Status", 13, B, B},
    {"ClearStatusButton", {776, 491, 113, 25}, "Clear Status", 13, B, R},
    {"CommPortSelect", {40, 529, 125, 105}, "Comm Port", 13, B, R},
    {"StatusDisplay", {256, 529, 633, 232}, nullptr, 13, R, R},
    {"DisconnectButton", {40, 656, 125, 25}, "Disconnect", 13, B, R},
    {"Button1", {40, 712, 125, 49}, "EXIT", 27, R, R},
};

// Captions are matched character by character, including the space at the end of "Proportional
// Term Gain ". Button1 and StatusDisplay exist in the main table too, so these rows must be looked
// up with Pid().
const Control kPidControls[] = {
    {"PIDHeading", {0, 0, 609, 41}, "PID Configuration", 27, R, R},
    {"PIDSampleTime", {272, 64, 44, 24}, nullptr, 13, B, R},
    {"ProportionalTermGain", {272, 106, 44, 24}, nullptr, 13, B, R},
    {"IntegralTermSampleTime", {272, 160, 44, 24}, nullptr, 13, B, R},
    {"IntegralTermGain", {272, 194, 44, 24}, nullptr, 13, B, R},
    {"IntegralTermThreshold", {272, 231, 44, 24}, nullptr, 13, B, R},
    {"DerivativeTermGain", {272, 305, 44, 24}, nullptr, 13, B, R},
    {"DerivativeTermThreshold", {272, 343, 44, 24}, nullptr, 13, B, R},
    {"OutputPIDValues", {272, 408, 241, 17}, "Output PID values while running", 13, B, R},
    {"Button1", {263, 488, 75, 25}, "OK", 16, B, R},
    {"StatusDisplay", {24, 531, 561, 55}, nullptr, 11, B, R},
    {"tlabPIDSampleTime", {62, 72, 105, 16}, "PID Sample Time", 13, B, R},
    {"tlab2PIDSampleTime", {371, 74, 176, 13}, "minimum 5 sec., default 30 sec.", 11, B, R},
    {"tlabProportionalTermGain", {62, 114, 151, 16}, "Proportional Term Gain ", 13, B, R},
    {"tlab2ProportionalTermGain", {371, 116, 124, 13}, "range 0 - 10, default 4", 11, B, R},
    {"tlabIntegralTermSampleTime", {62, 168, 171, 16}, "Integral Term Sample Time", 13, B, R},
    {"tlab2IntegralTermSampleTime",
     {371, 170, 176, 13},
     "minimum 5 sec., default 60 sec.",
     11,
     B,
     R},
    {"tlabIntegralTermGain", {62, 202, 119, 16}, "Integral Term Gain", 13, B, R},
    {"tlab2IntegralTermGain", {371, 204, 124, 13}, "range 0 - 10, default 4", 11, B, R},
    {"tlabIntegralTermThreshold", {62, 239, 155, 16}, "Integral Term Threshold", 13, B, R},
    {"tlab2IntegralTermThreshold",
     {371, 241, 181, 13},
     "default 50 degrees below target",
     11,
     B,
     R},
    {"tlabDerivativeTermGain", {62, 313, 134, 16}, "Derivative Term Gain", 13, B, R},
    {"DefaultDvGainLabel", {371, 315, 124, 13}, "range 0 - 10, default 0", 11, B, R},
    {"tlabDerivativeTermThreshold", {62, 351, 170, 16}, "Derivative Term Threshold", 13, B, R},
    {"tlab2DerivativeTermThreshold",
     {371, 353, 181, 13},
     "default 10 degrees below target",
     11,
     B,
     R},
    {"Label1",
     {208, 440, 377, 13},
     "stage, pTerm, iTerm, dTerm, duty cycle, current temp, target temp",
     11,
     B,
     R},
};

// Tries each family of captioned widgets in turn; a check box or radio button counts as a
// QAbstractButton. Anything else, such as a line edit, gives an empty string.
QString Caption(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    return QString();
}

// A missing widget ends this function but not the loop that calls it, so the remaining rows are
// still checked; the row's name in each message tells them apart.
void ExpectControl(QWidget* w, const Control& c) {
    ASSERT_NE(w, nullptr) << c.name;
    // Style sheet fonts are applied when a widget is polished, which Qt otherwise leaves until it
    // is first shown. The PID dialog starts hidden, so without this font() could still give the
    // unstyled font.
    w->ensurePolished();
    EXPECT_EQ(w->geometry(), c.place) << c.name;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // The caption fits the label's given width: none is cut off.
        EXPECT_LE(label->sizeHint().width(), c.place.width()) << c.name;
    }
    if (c.caption != nullptr) {
        EXPECT_EQ(Caption(w), QString::fromLatin1(c.caption)) << c.name;
    }
    if (c.fontPx != 0) {
        // pixelSize() is -1 for a font set in points, so this also insists on a size given in
        // pixels.
        EXPECT_EQ(w->font().pixelSize(), c.fontPx) << c.name;
        EXPECT_EQ(w->font().bold(), c.bold) << c.name;
        EXPECT_EQ(w->font().underline(), c.underline) << c.name;
    }
}

// Follows Qt's focus ring once round from first and lists the widgets that Tab focus is allowed
// on. Disabled ones are kept, which is why DisconnectButton appears in the starting window's list.
// isVisibleTo() asks whether a widget would show if the window did, so the hidden PID dialog can
// be walked too.
QStringList TabChain(QWidget* window, QWidget* first) {
    QStringList names;
    QWidget* w = first;
    // The test stands at the end because w starts out equal to first. The limit of 100 names stops
    // a walk that keeps finding widgets without coming back round.
    do {
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window)) {
            names << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != first && names.size() < 100);
    return names;
}

// Lists the radio buttons in the order findChildren() meets them, with a star after a checked one:
// Port 1 checked and Port 2 not gives "Port 1*", "Port 2".
QStringList Items(QWidget* group) {
    QStringList items;
    for (auto* item : group->findChildren<QRadioButton*>()) {
        items << item->text() + (item->isChecked() ? QStringLiteral("*") : QString());
    }
    return items;
}

class LayoutTest : public WindowTest {};

TEST_F(LayoutTest, MainWindowControlsStandWhereAndAsGiven) {
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Brenmoor"));
    EXPECT_EQ(form_->pos(), QPoint(0, 0));      // the frame's corner
    EXPECT_EQ(form_->size(), QSize(931, 788));  // the client area
    for (const Control& c : kMainControls) {
        ExpectControl(Main(c.name), c);
    }
    // Just the port has a choice from the start; no star in the four groups below means that none
    // of their buttons may be checked yet.
    EXPECT_EQ(Items(Main("CommPortSelect")), (QStringList{"Port 1*", "Port 2"}));
    EXPECT_EQ(Items(Main("TempUnitsSelect")), (QStringList{"Deg C", "Deg F"}));
    EXPECT_EQ(Items(Main("BacklightSelect")), (QStringList{"On", "Off"}));
    EXPECT_EQ(Items(Main("AlarmSelect")), (QStringList{"Both", "Audio", "Visual"}));
    EXPECT_EQ(Items(Main("LEDBrightnessSelect")), (QStringList{"High", "Medium", "Low"}));
}

TEST_F(LayoutTest, MainWindowStartsWithItsStatesAndFocusOnConnect) {
    EXPECT_EQ(EnabledButtons(),
              (QStringList{"ConnectButton", "PIDButton", "ClearStatusButton", "Button1"}));
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Korvalith PC interface version 3.3")});
    // focusWidget() remembers the window's focus child even while the window is not active, so the
    // check does not depend on the platform activating it.
    EXPECT_EQ(form_->focusWidget(), Main("ConnectButton"));
    auto* log = Main<QPlainTextEdit>("StatusDisplay");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* bar = Main<QProgressBar>("DownloadProgressBar");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // Has to agree with the limit stated in the caption of StartUpDisplayLabel.
    EXPECT_EQ(Main<QLineEdit>("StartUpDisplay")->maxLength(), 20);
    EXPECT_FALSE(pidForm_->isVisible());

    const std::pair<const char*, const char*> accessible[] = {
        {"StatusDisplay", "Status"},
        {"StartUpDisplay", "Start-Up Display"},
        {"FileNameDisplay", "Firmware file"},
        {"DownloadProgressBar", "Download progress"}};
    for (const auto& [name, text] : accessible) {
        EXPECT_EQ(Main(name)->accessibleName(), QString::fromLatin1(text)) << name;
    }
}

TEST_F(LayoutTest, MainWindowTabOrder) {
    // Each radio button is an entry of its own, because the chain is walked and no Tab key is
    // pressed.
    EXPECT_EQ(TabChain(form_.get(), Main("ConnectButton")),
              (QStringList{"ConnectButton",
                           "DisconnectButton",
                           "StatusDisplay",
                           "CommPort1",
                           "CommPort2",
                           "ClearStatusButton",
                           "LoadButton",
                           "DownloadButton",
                           "FileNameDisplay",
                           "DownloadConfigurationButton",
                           "StartUpDisplay",
                           "PIDButton",
                           "LEDBrightnessHigh",
                           "LEDBrightnessMedium",
                           "LEDBrightnessLow",
                           "AlarmsBoth",
                           "AlarmsAudio",
                           "AlarmsVisual",
                           "BacklightOn",
                           "BacklightOff",
                           "TempUnitsDegC",
                           "TempUnitsDegF",
                           "Button1",
                           "UploadConfigurationButton",
                           "RestoreConfigurationButton"}));
}

TEST_F(LayoutTest, SilverBackgroundBlackRulesAndABlackHeadingThatFollowsTheWidth) {
    // The points follow from the table: (20, 100) lies left of LoadButton, TopLine is one pixel
    // high at y 192, so 191 and 193 must be silver again, and (20, 28) is inside the 57 pixel high
    // heading, well left of its centred caption.
    const QImage image = form_->grab().toImage();
    const QColor silver(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(image.pixelColor(20, 100), silver);
    EXPECT_EQ(image.pixelColor(500, 192), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(500, 191), silver);
    EXPECT_EQ(image.pixelColor(500, 193), silver);
    EXPECT_EQ(image.pixelColor(500, 464), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(20, 28), QColor(Qt::black));

    // The heading must stretch from 931 to 1200 and keep its height, while the other two stay
    // where the table puts them.
    form_->resize(1200, 900);
    EXPECT_EQ(Main("PageHeading")->geometry(), QRect(0, 0, 1200, 57));
    EXPECT_EQ(Main("StatusDisplay")->geometry(), QRect(256, 529, 633, 232));
    EXPECT_EQ(Main("ClearStatusButton")->geometry(), QRect(776, 491, 113, 25));
}

TEST_F(LayoutTest, PidDialogControlsStandWhereAndAsGiven) {
    EXPECT_EQ(pidForm_->windowTitle(), QStringLiteral("Brenmoor"));
    EXPECT_EQ(pidForm_->size(), QSize(609, 611));
    EXPECT_EQ(pidForm_->pos(), QPoint(0, 0));
    EXPECT_EQ(pidForm_->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    for (const Control& c : kPidControls) {
        ExpectControl(Pid(c.name), c);
    }
    // Control has no column for the family, so it is checked here. font() gives the family asked
    // for, whether or not that font is installed.
    EXPECT_EQ(Pid("Button1")->font().family(), QStringLiteral("Trebuchet MS"));
    EXPECT_FALSE(Pid<QPlainTextEdit>("StatusDisplay")->isReadOnly());
    EXPECT_FALSE(Pid<QCheckBox>("OutputPIDValues")->isChecked());
    auto* ok = Pid<QPushButton>("Button1");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an input
    // field could then press OK.
    EXPECT_FALSE(ok->isDefault());
    EXPECT_FALSE(ok->autoDefault());
    EXPECT_EQ(
        TabChain(pidForm_, Pid("PIDSampleTime")),
        (QStringList{"PIDSampleTime", "ProportionalTermGain", "IntegralTermSampleTime",
                     "IntegralTermGain", "IntegralTermThreshold", "DerivativeTermGain",
                     "DerivativeTermThreshold", "OutputPIDValues", "Button1", "StatusDisplay"}));
    const std::pair<const char*, const char*> accessible[] = {
        {"PIDSampleTime", "PID Sample Time"},
        {"ProportionalTermGain", "Proportional Term Gain"},
        {"IntegralTermSampleTime", "Integral Term Sample Time"},
        {"IntegralTermGain", "Integral Term Gain"},
        {"IntegralTermThreshold", "Integral Term Threshold"},
        {"DerivativeTermGain", "Derivative Term Gain"},
        {"DerivativeTermThreshold", "Derivative Term Threshold"},
        {"StatusDisplay", "PID messages"}};
    for (const auto& [name, text] : accessible) {
        EXPECT_EQ(Pid(name)->accessibleName(), QString::fromLatin1(text)) << name;
    }
}

}  // namespace
}  // namespace korvalith::test
