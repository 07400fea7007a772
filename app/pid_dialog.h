#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

#include "config/pid_store.h"

class QLineEdit;

namespace Ui {
class TPIDForm;
}

namespace korvalith {

// The PID configuration dialog: seven edits and the output flag, checked by
// OK into the PID parameter store; its findings go to its own memo. The close
// box closes it without any check.
class TPIDForm final : public QDialog {
    Q_OBJECT

public:
    // OK writes into `store`, which outlives the dialog.
    explicit TPIDForm(PidStore& store, QWidget* parent = nullptr);
    ~TPIDForm() override;

    void ClearMessages();

    // A record read from the unit: the seven PID bytes in store order and the
    // output flag. The texts are set whatever the edits' typed-length limits.
    void ShowRecordValues(const std::array<std::uint8_t, kPidFieldCount>& values,
                          bool outputTicked);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Button1Click();
    std::array<QLineEdit*, kPidFieldCount> FieldEdits() const;  // in store order

    PidStore& store_;
    std::unique_ptr<Ui::TPIDForm> ui_;
};

}  // namespace korvalith
