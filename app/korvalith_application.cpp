#include "app/korvalith_application.h"

#include <QMessageBox>

namespace korvalith {

void ShowExceptionBox(const QString& message) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
}

bool KorvalithApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace korvalith
