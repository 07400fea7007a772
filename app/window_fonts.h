#pragma once

#include <QString>

namespace korvalith {

// The bold Tahoma face that fonts-wine ships draws, at the window's 13 px, the
// same thin strokes as the regular face. This keeps fontconfig, for this
// process only, from offering it, also where the system's fontconfig knows it,
// so that bold Tahoma is drawn from the regular face, emboldened. It has to
// run before the application object reads the fonts.
void LeaveOutThinBoldTahoma();

// Registers the regular Tahoma face for this process: from the program's own
// data folder (`fontDir`) when the face is installed there, else from where
// fonts-wine puts it. The PID dialog's OK button asks for Trebuchet MS; where
// that face is missing, PT Sans stands in for it: of the free faces Debian
// ships, the closest to it. Without any Tahoma the window draws with
// fontconfig's fallback face. On Windows, whose own faces are used, this only
// names Tahoma as the stand-in for Trebuchet MS, and LeaveOutThinBoldTahoma
// does nothing.
void RegisterWindowFonts(const QString& fontDir);

// The program's own font folder, next to its binary once installed; none on
// Windows.
QString InstalledFontDir();

}  // namespace korvalith
