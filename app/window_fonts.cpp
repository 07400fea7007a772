#include "app/window_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

namespace korvalith {
namespace {

// Wine's bold Tahoma, known by what it is rather than where it lies: users
// link or copy Wine's two Tahoma files into their own font folders, and a
// genuine bold Tahoma from another foundry stays welcome.
constexpr char kRejectThinBold[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern>
        <patelt name="family"><string>Tahoma</string></patelt>
        <patelt name="foundry"><string>Wine</string></patelt>
        <patelt name="weight"><const>bold</const></patelt>
      </pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
)";

constexpr char kWineFontDir[] = "/usr/share/wine/fonts";
constexpr char kRegularFace[] = "tahoma.ttf";

}  // namespace

void LeaveOutThinBoldTahoma() {
    // A configuration of our own, read as fontconfig reads its default one,
    // with the rejection added; it becomes the process's current one before
    // anything lists fonts.
    FcConfig* config = FcInitLoadConfig();
    if (config == nullptr) {
        return;
    }
    const auto* rules = reinterpret_cast<const FcChar8*>(kRejectThinBold);
    if (FcConfigParseAndLoadFromMemory(config, rules, FcTrue) && FcConfigBuildFonts(config)) {
        FcConfigSetCurrent(config);  // takes a reference of its own
    }
    FcConfigDestroy(config);
}

void RegisterWindowFonts(const QString& fontDir) {
    QFont::insertSubstitution(QStringLiteral("Trebuchet MS"), QStringLiteral("PT Sans"));
    for (const QString& dir : {fontDir, QString::fromLatin1(kWineFontDir)}) {
        const QString face = QDir(dir).filePath(QString::fromLatin1(kRegularFace));
        if (!dir.isEmpty() && QFile::exists(face) && QFontDatabase::addApplicationFont(face) >= 0) {
            return;
        }
    }
}

QString InstalledFontDir() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(KORVALITH_FONT_DIR_FROM_BINARY)));
}

}  // namespace korvalith
