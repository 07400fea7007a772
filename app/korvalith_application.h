#pragma once

#include <QApplication>
#include <QString>

#include <exception>

namespace korvalith {

// Shows the message of an exception that reached the event loop or start-up in
// a modal error box. An exception of no standard type carries no message and
// gives an empty box.
void ShowExceptionBox(const QString& message);

// Runs `work`; an exception that escapes it is shown in the error box and
// goes no further.
template <typename Work>
void RunGuarded(Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowExceptionBox(QString());
    }
}

// The application object: an exception thrown by an event handler stops at
// the event loop, is shown in the error box, and the loop goes on.
class KorvalithApplication final : public QApplication {
public:
    KorvalithApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace korvalith
