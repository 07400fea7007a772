#include <QFont>

#include "app/window_fonts.h"

namespace korvalith {

// Windows draws with its own faces: Tahoma in both weights and Trebuchet MS
// come with the system, and no fontconfig is involved.
void LeaveOutThinBoldTahoma() {}

void RegisterWindowFonts(const QString& /*fontDir*/) {
    // Some editions of Windows leave Trebuchet MS out; Tahoma then stands in.
    QFont::insertSubstitution(QStringLiteral("Trebuchet MS"), QStringLiteral("Tahoma"));
}

QString InstalledFontDir() { return QString(); }

}  // namespace korvalith
