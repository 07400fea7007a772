#include "app/main_window.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QScrollBar>
#include <QTextCursor>

#include <initializer_list>

#include "app/korvalith_application.h"
#include "app/pid_dialog.h"
#include "config/pid_store.h"
#include "ui_main_window.h"
#include "unit/download_lines.h"
#include "unit/hex_loader.h"
#include "unit/programming.h"
#include "unit/status_lines.h"
#include "unit/version_line.h"

namespace korvalith {

namespace {

QString Status(const char* line) { return QString::fromLatin1(line); }

// A radio group's items with their item indexes; checkedId() is the item
// index, -1 while nothing is selected.
QButtonGroup* ItemGroup(QObject* owner, std::initializer_list<QAbstractButton*> items) {
    auto* group = new QButtonGroup(owner);
    int index = 0;
    for (QAbstractButton* item : items) {
        group->addButton(item, index++);
    }
    return group;
}

void SelectItem(QButtonGroup* group, int index) {
    if (QAbstractButton* item = group->button(index)) {
        item->setChecked(true);
    }
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
    setObjectName(QStringLiteral("Form1"));
    ui_->setupUi(this);
    move(0, 0);

    commPortSelect_ = ItemGroup(this, {ui_->CommPort1, ui_->CommPort2});
    tempUnitsSelect_ = ItemGroup(this, {ui_->TempUnitsDegC, ui_->TempUnitsDegF});
    backlightSelect_ = ItemGroup(this, {ui_->BacklightOn, ui_->BacklightOff});
    alarmSelect_ = ItemGroup(this, {ui_->AlarmsBoth, ui_->AlarmsAudio, ui_->AlarmsVisual});
    ledBrightnessSelect_ =
        ItemGroup(this, {ui_->LEDBrightnessHigh, ui_->LEDBrightnessMedium, ui_->LEDBrightnessLow});
    hexFileDialogBox_ = CreateHexFileDialog();

    const auto onClick = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    };
    onClick(ui_->ConnectButton, &TForm1::ConnectButtonClick);
    onClick(ui_->DisconnectButton, &TForm1::DisconnectButtonClick);
    onClick(ui_->ClearStatusButton, &TForm1::ClearStatusButtonClick);
    onClick(ui_->Button1, &TForm1::Button1Click);
    onClick(ui_->LoadButton, &TForm1::LoadButtonClick);
    onClick(ui_->DownloadButton, &TForm1::DownloadButtonClick);
    onClick(ui_->PIDButton, &TForm1::PIDButtonClick);
    onClick(ui_->UploadConfigurationButton, &TForm1::UploadConfigurationButtonClick);
    onClick(ui_->DownloadConfigurationButton, &TForm1::DownloadConfigurationButtonClick);
    onClick(ui_->RestoreConfigurationButton, &TForm1::RestoreConfigurationButtonClick);

    ui_->ConnectButton->setFocus();
    Append(QStringLiteral("Korvalith PC interface version 3.3"));
}

TForm1::~TForm1() = default;

void TForm1::SetPidForm(TPIDForm* pidForm) { pidForm_ = pidForm; }

QFileDialog* TForm1::CreateHexFileDialog() {
    auto* dialog = new QFileDialog(this, QStringLiteral("SELECT FIRMWARE FILE TO DOWNLOAD..."));
    dialog->setObjectName(QStringLiteral("HexFileDialogBox"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a file that is not there is accepted too.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("hex"));
    dialog->setSizeGripEnabled(true);
    return dialog;
}

void TForm1::resizeEvent(QResizeEvent* event) {
    ui_->PageHeading->resize(width(), ui_->PageHeading->height());
    QWidget::resizeEvent(event);
}

// --- Status log -------------------------------------------------------------

void TForm1::Append(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // Each append is a line of its own; an empty line is a line too.
    QTextCursor cursor(ui_->StatusDisplay->document());
    cursor.movePosition(QTextCursor::End);
    if (logHasLines_) {
        cursor.insertBlock();
    }
    cursor.insertText(lines);
    logHasLines_ = true;

    QScrollBar* bar = ui_->StatusDisplay->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (isVisible()) {
        ui_->StatusDisplay->repaint();  // the text and its scroll bar
    }
}

void TForm1::AppendLine(const std::string& line) {
    Append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    LetWindowSystemCatchUp();
}

void TForm1::SetProgress(int position) {
    if (ui_->DownloadProgressBar->value() == position) {
        return;
    }
    ui_->DownloadProgressBar->setValue(position);
    if (isVisible()) {
        ui_->DownloadProgressBar->repaint();
    }
    LetWindowSystemCatchUp();
}

// A download holds the UI thread for the whole exchange. The log and the bar
// are repainted at once as they change; the window system gets its events
// (expose, the desktop's are-you-alive pings) but user input waits, so no
// other handler can start before this one ends.
void TForm1::LetWindowSystemCatchUp() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// --- Connection -------------------------------------------------------------

void TForm1::SetConnectedButtons(bool connected) {
    ui_->ConnectButton->setEnabled(!connected);
    ui_->DisconnectButton->setEnabled(connected);
    ui_->LoadButton->setEnabled(connected);
    ui_->UploadConfigurationButton->setEnabled(connected);
    ui_->DownloadConfigurationButton->setEnabled(connected);
    ui_->RestoreConfigurationButton->setEnabled(connected);
    if (!connected) {
        ui_->DownloadButton->setEnabled(false);
    }
}

void TForm1::ConnectButtonClick() {
    selectedPortNumber_ = commPortSelect_->checkedId() + 1;
    if (session_.OpenPort(selectedPortNumber_) && session_.ConnectBootLoader().Ok()) {
        SetConnectedButtons(true);
        Append(selectedPortNumber_ == 1 ? Status(status::kConnectedViaPort1)
                                        : Status(status::kConnectedViaPort2));
        // The version bytes go in as they came: one Latin-1 character each.
        const std::string line = ComposeVersionLine(session_.CurrentVersionBytes());
        Append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    } else {
        Append(Status(status::kConnectFailed));
        // A broken assignment file opens nothing; which file and line is the
        // one thing the technician can't find out from the window otherwise.
        if (const std::string& problem = session_.LastPortProblem(); !problem.empty()) {
            Append(QString::fromLocal8Bit(problem.data(), static_cast<qsizetype>(problem.size())));
        }
        session_.ClosePort();
    }
}

void TForm1::DisconnectButtonClick() {
    session_.DisconnectUnit();
    session_.ClosePort();
    Append(Status(status::kDisconnected));
    SetConnectedButtons(false);
}

void TForm1::ClearStatusButtonClick() {
    ui_->StatusDisplay->clear();
    logHasLines_ = false;
}

void TForm1::Button1Click() {
    session_.DisconnectUnit();
    session_.ClosePort();
    close();
}

// --- Firmware ---------------------------------------------------------------

void TForm1::LoadButtonClick() {
    if (hexFileDialogBox_->exec() != QDialog::Accepted ||
        hexFileDialogBox_->selectedFiles().isEmpty()) {
        return;
    }
    // The dialog object lives for the whole run and offers this path again.
    const QString path = hexFileDialogBox_->selectedFiles().constFirst();

    ui_->FileNameDisplay->setText(path);
    Append(Status(status::kLoadingHexFile));
    Append(path);
    HexDiagnostics diagnostics;
    if (LoadHexFile(QFile::encodeName(path).constData(), session_.State().image, diagnostics) ==
        1) {
        Append(Status(status::kHexFileLoaded));
        // The file loads as it always did; the technician decides whether a
        // damaged one goes to the unit.
        if (const std::string warning = ComposeHexWarning(diagnostics); !warning.empty()) {
            Append(QString::fromStdString(warning));
        }
        ui_->DownloadButton->setEnabled(true);
    } else {
        Append(Status(status::kHexFileFailed));
        // The image now holds only part of the file: never send it as firmware.
        ui_->DownloadButton->setEnabled(false);
    }
}

void TForm1::DownloadButtonClick() {
    Append(QStringLiteral("\r\n") + Status(status::kCommunicating));
    Append(Status(status::kDownloadingCode));
    const DownloadResult result = session_.DownloadCode(*this);
    for (const std::string& line : DownloadLines(result)) {
        AppendLine(line);
    }
    if (!result.Ok()) {
        Append(Status(status::kDownloadFailed));
        return;
    }
    Append(Status(status::kDownloadComplete));
    ui_->DownloadProgressBar->setValue(0);
    session_.DisconnectUnit();
    session_.ClosePort();
    Append(Status(status::kDisconnected));
    SetConnectedButtons(false);
}

// --- Configuration ----------------------------------------------------------

void TForm1::PIDButtonClick() {
    if (pidForm_ == nullptr) {
        return;
    }
    pidForm_->ClearMessages();
    pidForm_->exec();
}

PanelSelection TForm1::SelectedPanel() const {
    PanelSelection panel;
    panel.tempUnits = tempUnitsSelect_->checkedId();
    panel.backlight = backlightSelect_->checkedId();
    panel.alarms = alarmSelect_->checkedId();
    panel.ledBrightness = ledBrightnessSelect_->checkedId();
    return panel;
}

void TForm1::ShowConfigurationRecord() {
    const ConfigRecord& record = session_.State().record;
    const DecodedRecord decoded = DecodeRecord(record);
    if (pidForm_ != nullptr) {
        pidForm_->ShowRecordValues(decoded.pid, decoded.pidOutput);
    }
    StoreFromRecord(record, session_.State().pidStore);
    ui_->StartUpDisplay->setText(QString::fromLatin1(
        decoded.startUpText.data(), static_cast<qsizetype>(decoded.startUpText.size())));
    SelectItem(tempUnitsSelect_, decoded.panel.tempUnits);
    SelectItem(backlightSelect_, decoded.panel.backlight);
    SelectItem(alarmSelect_, decoded.panel.alarms);
    SelectItem(ledBrightnessSelect_, decoded.panel.ledBrightness);
}

void TForm1::UploadConfigurationButtonClick() {
    if (!session_.UploadConfiguration().Ok()) {
        Append(Status(status::kNoConfigurationResponse));
        return;
    }
    Append(Status(status::kConfigurationUploaded));
    ShowConfigurationRecord();
}

void TForm1::RestoreConfigurationButtonClick() {
    if (!session_.RestoreConfiguration().Ok()) {
        Append(Status(status::kNoConfigurationResponse));
        return;
    }
    Append(Status(status::kConfigurationRestored));
    ShowConfigurationRecord();
}

void TForm1::DownloadConfigurationButtonClick() {
    // The start-up text travels one byte per character (Latin-1).
    const QByteArray text = ui_->StartUpDisplay->text().toLatin1();
    const std::string refusal = PackRecord(
        SelectedPanel(), std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
        session_.State().pidStore, session_.State().record);
    if (!refusal.empty()) {
        Append(QString::fromLatin1(refusal.data(), static_cast<qsizetype>(refusal.size())));
        Append(Status(status::kConfigurationDownloadFailed));
        return;
    }
    if (session_.DownloadConfiguration().Ok()) {
        Append(Status(status::kConfigurationDownloaded));
    } else {
        Append(Status(status::kConfigurationDownloadFailed));
    }
}

}  // namespace korvalith
