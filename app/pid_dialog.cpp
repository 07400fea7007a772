#include "app/pid_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include <string>
#include <vector>

#include "app/korvalith_application.h"
#include "ui_pid_dialog.h"

namespace korvalith {

namespace {

// Limits what the user types to `limit` characters. A plain maximum length
// would also cut a longer text set from a record (a gain byte of 200 in a
// two-character edit), which must show whole.
class TypedLengthLimit final : public QValidator {
public:
    TypedLengthLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    State validate(QString& input, int& /*position*/) const override {
        return input.size() <= limit_ ? Acceptable : Invalid;
    }

private:
    int limit_;
};

}  // namespace

TPIDForm::TPIDForm(PidStore& store, QWidget* parent)
    : QDialog(parent), store_(store), ui_(std::make_unique<Ui::TPIDForm>()) {
    setObjectName(QStringLiteral("PIDForm"));
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    move(0, 0);

    for (QLineEdit* edit : FieldEdits()) {
        edit->setValidator(new TypedLengthLimit(edit->property("typedLengthLimit").toInt(), edit));
    }
    connect(ui_->Button1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button1Click(); }); });
}

TPIDForm::~TPIDForm() = default;

std::array<QLineEdit*, kPidFieldCount> TPIDForm::FieldEdits() const {
    // Store order: the integral gain comes before the integral sample time,
    // though its edit stands below it.
    return {ui_->PIDSampleTime,          ui_->ProportionalTermGain,  ui_->IntegralTermGain,
            ui_->IntegralTermSampleTime, ui_->IntegralTermThreshold, ui_->DerivativeTermGain,
            ui_->DerivativeTermThreshold};
}

void TPIDForm::ClearMessages() { ui_->StatusDisplay->clear(); }

void TPIDForm::ShowRecordValues(const std::array<std::uint8_t, kPidFieldCount>& values,
                                bool outputTicked) {
    const auto edits = FieldEdits();
    for (int i = 0; i < kPidFieldCount; ++i) {
        edits[i]->setText(QString::number(values[i]));
    }
    ui_->OutputPIDValues->setChecked(outputTicked);
}

void TPIDForm::Button1Click() {
    std::array<std::string, kPidFieldCount> texts;
    const auto edits = FieldEdits();
    for (int i = 0; i < kPidFieldCount; ++i) {
        texts[i] = edits[i]->text().toStdString();
    }
    const std::vector<std::string> lines =
        ValidatePidFields(texts, ui_->OutputPIDValues->isChecked(), store_);
    for (const std::string& line : lines) {
        ui_->StatusDisplay->appendPlainText(QString::fromStdString(line));
    }
    if (lines.empty()) {
        accept();
    }
}

void TPIDForm::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: Escape does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TPIDForm::resizeEvent(QResizeEvent* event) {
    ui_->PIDHeading->resize(width(), ui_->PIDHeading->height());
    QDialog::resizeEvent(event);
}

}  // namespace korvalith
