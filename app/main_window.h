#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "config/config_record.h"
#include "unit/progress_sink.h"
#include "unit/service_session.h"

class QButtonGroup;
class QFileDialog;

namespace Ui {
class TForm1;
}

namespace korvalith {

class TPIDForm;

// The service window: connection, firmware and configuration controls and the
// status log. Every handler runs to its end on the UI thread; a long exchange
// repaints the log and the progress bar as they change.
class TForm1 final : public QWidget, public ProgressSink {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The PID dialog, created after this window; PIDButton shows it and a
    // configuration record read from the unit fills it.
    void SetPidForm(TPIDForm* pidForm);

    // The window's hold on the unit: its link and what it keeps of the unit.
    ServiceSession& Session() { return session_; }

    // DownloadCode moves the bar here.
    void SetProgress(int position) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ConnectButtonClick();
    void DisconnectButtonClick();
    void ClearStatusButtonClick();
    void Button1Click();
    void LoadButtonClick();
    void DownloadButtonClick();
    void PIDButtonClick();
    void UploadConfigurationButtonClick();
    void DownloadConfigurationButtonClick();
    void RestoreConfigurationButtonClick();
    void ShowConfigurationRecord();

    void Append(const QString& text);
    // A line made by the core (Latin-1), shown at once.
    void AppendLine(const std::string& line);
    void LetWindowSystemCatchUp();
    void SetConnectedButtons(bool connected);
    PanelSelection SelectedPanel() const;
    QFileDialog* CreateHexFileDialog();

    ServiceSession session_;
    std::unique_ptr<Ui::TForm1> ui_;
    QButtonGroup* commPortSelect_;
    QButtonGroup* tempUnitsSelect_;
    QButtonGroup* backlightSelect_;
    QButtonGroup* alarmSelect_;
    QButtonGroup* ledBrightnessSelect_;
    QFileDialog* hexFileDialogBox_;
    TPIDForm* pidForm_ = nullptr;
    int selectedPortNumber_ = 0;
    bool logHasLines_ = false;
};

}  // namespace korvalith
