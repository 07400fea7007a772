#include <QGroupBox>
#include <QImage>

#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "tests/gui/ink.h"
#include "tests/gui/window_fixture.h"

namespace korvalith::test {
namespace {

const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);

class LookTest : public WindowTest {
protected:
    QWidget* Control(bool inPidDialog, const char* name) const {
        return inPidDialog ? Pid(name) : Main(name);
    }
};

// The files of the bold Tahoma faces that fontconfig, as the environment sets
// it up, offers.
std::vector<std::string> BoldTahomaFiles() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Tahoma"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    std::vector<std::string> files;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            files.emplace_back(reinterpret_cast<const char*>(file));
        }
    }
    FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return files;
}

// A bold caption is drawn with visibly heavier strokes than the same caption
// in regular weight: at least a quarter more ink.
TEST_F(LookTest, BoldCaptionsCarryAQuarterMoreInkThanRegularOnes) {
    // CTest runs this again with fontconfig set up to offer the bold face that
    // fonts-wine ships from the folder this names, which the window must not
    // draw with.
    if (const char* offeredFrom = std::getenv("KORVALITH_TEST_WINE_BOLD")) {
        const std::string folder = std::string(offeredFrom) + '/';
        EXPECT_THAT(BoldTahomaFiles(), testing::Contains(testing::StartsWith(folder)))
            << "the set-up meant to offer Wine's bold Tahoma from " << folder;
    }

    const struct {
        bool inPidDialog;
        const char* name;
    } kBoldCaptions[] = {
        {false, "ConnectButton"},    {false, "PIDButton"},           {false, "ClearStatusButton"},
        {false, "StatusLabel"},      {false, "StartUpDisplayLabel"}, {false, "CommPortSelect"},
        {true, "tlabPIDSampleTime"}, {true, "OutputPIDValues"},      {true, "Label1"},
        {true, "Button1"},
    };
    for (const auto& caption : kBoldCaptions) {
        QWidget* control = Control(caption.inPidDialog, caption.name);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->font().bold()) << caption.name;
        const int bold = DarkPixels(control->grab().toImage());

        const QString sheet = control->styleSheet();
        control->setStyleSheet(sheet.contains(QStringLiteral("bold "))
                                   ? QString(sheet).replace(QStringLiteral("bold "), QString())
                                   : QStringLiteral("font: %1px \"%2\";")  // its window's font
                                         .arg(control->font().pixelSize())
                                         .arg(control->font().family()));
        ASSERT_FALSE(control->font().bold()) << caption.name;
        const int thin = DarkPixels(control->grab().toImage());

        ASSERT_GT(thin, 0) << caption.name;
        RecordProperty(caption.name, QString::number(double(bold) / thin, 'f', 2).toStdString());
        EXPECT_GE(bold * 4, thin * 5) << caption.name << ": bold " << bold << ", regular " << thin;
    }
}

// The heading panels: a raised outer bevel and a lowered inner one around a
// black face.
TEST_F(LookTest, HeadingsHaveARaisedOuterAndALoweredInnerBevel) {
    for (const auto& [inPidDialog, name] :
         {std::pair{false, "PageHeading"}, {true, "PIDHeading"}}) {
        const QImage image = Control(inPidDialog, name)->grab().toImage();
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        const int mid = image.width() / 3;  // clear of the centred caption
        const struct {
            QPoint at;
            QColor color;
        } kPixels[] = {
            {{mid, 0}, kHighlight},
            {{0, bottom / 2}, kHighlight},
            {{mid, bottom}, kShadow},
            {{right, bottom / 2}, kShadow},
            {{mid, 1}, kShadow},
            {{1, bottom / 2}, kShadow},
            {{mid, bottom - 1}, kHighlight},
            {{right - 1, bottom / 2}, kHighlight},
            {{mid, 2}, QColor(Qt::black)},
            {{right - 2, bottom / 2}, QColor(Qt::black)},
        };
        for (const auto& pixel : kPixels) {
            EXPECT_EQ(image.pixelColor(pixel.at), pixel.color)
                << name << " at " << pixel.at.x() << ',' << pixel.at.y();
        }
    }
}

// Radio groups: an etched frame whose top line runs through the caption,
// stopping short of it, and the window's silver inside, unfilled.
TEST_F(LookTest, RadioGroupsAreEtchedFramesWithTheCaptionOnTheTopLine) {
    for (const char* name : {"CommPortSelect", "TempUnitsSelect", "BacklightSelect", "AlarmSelect",
                             "LEDBrightnessSelect"}) {
        QWidget* group = Main(name);
        const QImage image = form_->grab(group->geometry()).toImage();
        const int textHeight = QFontMetrics(group->font()).height();
        const int top = textHeight / 2 - 1;
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        const int midY = (top + bottom) / 2;
        const struct {
            QPoint at;
            QColor color;
        } kPixels[] = {
            {{2, top}, kShadow},
            {{2, top + 1}, kHighlight},
            {{0, midY}, kShadow},
            {{1, midY}, kHighlight},
            {{right - 1, midY}, kShadow},
            {{right, midY}, kHighlight},
            {{right / 2, bottom - 1}, kShadow},
            {{right / 2, bottom}, kHighlight},
            {{right - 4, top + 4}, kSilver},
            {{right - 4, bottom - 4}, kSilver},
        };
        for (const auto& pixel : kPixels) {
            EXPECT_EQ(image.pixelColor(pixel.at), pixel.color)
                << name << " at " << pixel.at.x() << ',' << pixel.at.y();
        }

        // The caption's ink lies above and below the top line, and the line
        // does not run through the caption.
        const int captionWidth =
            QFontMetrics(group->font()).horizontalAdvance(static_cast<QGroupBox*>(group)->title());
        const QRect caption(8, 0, captionWidth, textHeight);
        EXPECT_GT(DarkPixels(image.copy(caption.left(), 0, caption.width(), top)), 0) << name;
        EXPECT_GT(
            DarkPixels(image.copy(caption.left(), top + 2, caption.width(), textHeight - top - 2)),
            0)
            << name;
        // A small gap either side of the caption, then the line again.
        for (int x = caption.left() - 2; x <= caption.right() + 2; ++x) {
            EXPECT_NE(image.pixelColor(x, top), kShadow) << name << " at " << x;
        }
        EXPECT_EQ(image.pixelColor(caption.left() - 3, top), kShadow) << name;
        EXPECT_EQ(image.pixelColor(caption.right() + 3, top), kShadow) << name;
    }
}

}  // namespace
}  // namespace korvalith::test
