#pragma once

// The main window and the PID dialog as the program builds them, driven
// through their real controls, with the module state of the core reset. No
// unit here: a derived fixture puts one on the port.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/main_window.h"
#include "app/pid_dialog.h"

// Readable failure messages for Qt values.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << ',' << p.y(); }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }

namespace korvalith::test {

class WindowDriver : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A control of the main window (not of the dialog, whose names repeat).
    template <typename W = QWidget>
    W* Main(const char* name) const {
        W* widget = form_->findChild<W*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        if (widget == nullptr) {
            widget = RadioItem<W>(name);
        }
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    template <typename W = QWidget>
    W* Pid(const char* name) const {
        W* widget = pidForm_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // A real mouse click; a disabled button ignores it.
    static void Click(QAbstractButton* button);
    void ClickMain(const char* name) { Click(Main<QAbstractButton>(name)); }

    // What the window keeps of the unit: its record buffer, PID store, image.
    ServiceState& Kept() { return form_->Session().State(); }

    QStringList LogLines() const;
    QStringList EnabledButtons() const;  // of the main window's push buttons, in a fixed order

    // Answers the next modal dialog of type D once it shows, from inside its
    // own event loop; fails the test when none shows within 10 s.
    template <typename D>
    void AnswerModal(std::function<void(D*)> answer) {
        AnswerAnyModal([answer](QWidget* modal) {
            D* dialog = qobject_cast<D*>(modal);
            if (dialog == nullptr) {
                ADD_FAILURE() << "unexpected modal " << modal->metaObject()->className();
                modal->close();
                return;
            }
            answer(dialog);
        });
    }
    // Types `path` into the firmware file dialog's name field and accepts it.
    void ChooseFirmwareFile(const QString& path);

    std::unique_ptr<TForm1> form_;
    TPIDForm* pidForm_ = nullptr;  // a child of form_

private:
    template <typename W>
    W* RadioItem(const char* name) const {
        return form_->findChild<W*>(QString::fromLatin1(name));
    }
    void AnswerAnyModal(std::function<void(QWidget*)> answer);
};

}  // namespace korvalith::test
