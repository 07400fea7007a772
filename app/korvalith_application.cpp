#include "app/korvalith_application.h"

#include <QMessageBox>

#include "app/window_fonts.h"

namespace korvalith {

void ShowExceptionBox(const QString& message) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
}

FontsBeforeApplication::FontsBeforeApplication() { LeaveOutThinBoldTahoma(); }

KorvalithApplication::KorvalithApplication(int& argc, char** argv) : QApplication(argc, argv) {
    RegisterWindowFonts(InstalledFontDir());
}

bool KorvalithApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace korvalith
