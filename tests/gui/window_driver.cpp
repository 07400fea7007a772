#include "tests/gui/window_driver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace korvalith::test {

void WindowDriver::SetUp() {
    form_ = std::make_unique<TForm1>();
    pidForm_ = new TPIDForm(form_->Session().State().pidStore, form_.get());
    form_->SetPidForm(pidForm_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

void WindowDriver::TearDown() { form_.reset(); }

void WindowDriver::Click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList WindowDriver::LogLines() const {
    return Main<QPlainTextEdit>("StatusDisplay")->toPlainText().split(QLatin1Char('\n'));
}

QStringList WindowDriver::EnabledButtons() const {
    QStringList enabled;
    for (const char* name :
         {"ConnectButton", "DisconnectButton", "LoadButton", "DownloadButton",
          "UploadConfigurationButton", "DownloadConfigurationButton", "RestoreConfigurationButton",
          "PIDButton", "ClearStatusButton", "Button1"}) {
        if (Main<QPushButton>(name)->isEnabled()) {
            enabled << QString::fromLatin1(name);
        }
    }
    return enabled;
}

void WindowDriver::AnswerAnyModal(std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer(form_.get());
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool timedOut = waited->elapsed() > 10000;
        // Answer once it shows and has been made the active window, so its
        // keyboard focus is where a user would find it.
        if ((modal == nullptr || !modal->isVisible() || !modal->isActiveWindow()) && !timedOut) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (modal == nullptr) {
            ADD_FAILURE() << "no modal dialog showed";
            return;
        }
        answer(modal);
        // A dialog the answer left open would hold the test for good.
        QTimer::singleShot(5000, [open = QPointer<QWidget>(modal)] {
            if (open && open->isVisible()) {
                ADD_FAILURE() << "modal dialog still open: " << open->metaObject()->className();
                open->close();
            }
        });
    });
    poll->start(5);
}

void WindowDriver::ChooseFirmwareFile(const QString& path) {
    AnswerModal<QFileDialog>([path](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(name->hasFocus());  // as when the user types
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();  // as its Open button does
    });
}

}  // namespace korvalith::test
