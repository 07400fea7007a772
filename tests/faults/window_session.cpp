// window_session SAMPLE_HEX: one whole session in the real window, on the unit
// at Port 1 (korvalith-sim): connect, load the firmware file, download it,
// connect again, upload the configuration, change its start-up text and
// download it, upload it again, restore the defaults, and EXIT. Each step's
// log lines are checked; the exit status is 0 when all were as expected.
// scripts/valgrind.sh runs it under memcheck.

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/korvalith_application.h"
#include "app/main_window.h"
#include "app/pid_dialog.h"

namespace {

using korvalith::TForm1;
using korvalith::TPIDForm;

class Session {
public:
    Session(TForm1& form, QString firmware) : form_(form), firmware_(std::move(firmware)) {}

    void Run() {
        Click("ConnectButton");
        ExpectLastLines({QStringLiteral("Connected to Korvalith unit via comm port 1"),
                         QStringLiteral("BootLoader Version: 1.2   Application Version: 3.4")});
        AnswerFileDialog();
        Click("LoadButton");
        ExpectLastLines({QStringLiteral("Hex file loaded")});
        Click("DownloadButton");
        ExpectLastLines({QStringLiteral("Jumping to Main Application"),
                         QStringLiteral("Code download complete"),
                         QStringLiteral("Disconnected from Korvalith unit")});

        Click("ConnectButton");
        ExpectLastLines({QStringLiteral("Connected to Korvalith unit via comm port 1"),
                         QStringLiteral("BootLoader Version: 1.2   Application Version: 3.4")});
        Click("UploadConfigurationButton");
        ExpectLastLines({QStringLiteral("Configuration uploaded from unit")});
        const QString unitText = StartUpText()->text();
        StartUpText()->setText(QStringLiteral("SESSION UNDER TEST"));
        Click("DownloadConfigurationButton");
        ExpectLastLines({QStringLiteral("Configuration downloaded to unit")});
        StartUpText()->clear();
        Click("UploadConfigurationButton");
        ExpectText(QStringLiteral("SESSION UNDER TEST"));
        Click("RestoreConfigurationButton");
        ExpectLastLines(
            {QStringLiteral("Configuration restored to default settings and uploaded from unit")});
        ExpectText(unitText);

        Click("Button1");  // EXIT: disconnects and closes the window, which ends the event loop
    }

    bool Passed() const { return failures_ == 0; }

private:
    void Click(const char* name) {
        auto* button = form_.findChild<QPushButton*>(QString::fromLatin1(name));
        if (button == nullptr || !button->isEnabled()) {
            Fail(QStringLiteral("%1 is missing or disabled").arg(QString::fromLatin1(name)));
            return;
        }
        button->click();
    }

    // Picks the firmware file once the dialog shows, from inside its own loop.
    void AnswerFileDialog() {
        auto* poll = new QTimer(&form_);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            poll->deleteLater();
            poll->stop();
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(firmware_);
            static_cast<QDialog*>(dialog)->accept();
        });
        poll->start(10);
    }

    QLineEdit* StartUpText() const {
        return form_.findChild<QLineEdit*>(QStringLiteral("StartUpDisplay"));
    }

    void ExpectLastLines(const QStringList& expected) {
        const QStringList lines = form_.findChild<QPlainTextEdit*>(QStringLiteral("StatusDisplay"))
                                      ->toPlainText()
                                      .split(QLatin1Char('\n'));
        if (lines.size() < expected.size() || lines.mid(lines.size() - expected.size()) != expected)
            Fail(QStringLiteral("expected the log to end in\n  %1\nbut it reads\n  %2")
                     .arg(expected.join(QStringLiteral("\n  ")),
                          lines.join(QStringLiteral("\n  "))));
    }

    void ExpectText(const QString& expected) {
        if (StartUpText()->text() != expected)
            Fail(QStringLiteral("start-up text \"%1\", expected \"%2\"")
                     .arg(StartUpText()->text(), expected));
    }

    void Fail(const QString& what) {
        ++failures_;
        std::fprintf(stderr, "window_session: %s\n", qPrintable(what));
    }

    TForm1& form_;
    QString firmware_;
    int failures_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: window_session SAMPLE_HEX   (Port 1 at the unit: KORVALITH_PORT1)\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    korvalith::KorvalithApplication app(argc, argv);
    TForm1 form1;
    TPIDForm pidForm(form1.Session().State().pidStore, &form1);
    form1.SetPidForm(&pidForm);
    form1.show();

    Session session(form1, QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, &form1, [&session] { session.Run(); });
    // A session that never reaches EXIT (a dialog nobody answered) must not
    // hold the run for ever; memcheck is slow, so the limit is generous.
    QTimer::singleShot(600'000, &app, [] {
        std::fprintf(stderr, "window_session: no EXIT within 600 s\n");
        QCoreApplication::exit(3);
    });
    const int loop = QApplication::exec();
    return loop != 0 ? loop : (session.Passed() ? 0 : 1);
}
