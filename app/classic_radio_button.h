#pragma once

#include <QRadioButton>

namespace korvalith {

// A radio group's item as the classic desktop has it: a click anywhere on the
// item selects it, also right of a short caption, not only on the indicator
// and the caption's text.
class ClassicRadioButton final : public QRadioButton {
    Q_OBJECT

public:
    explicit ClassicRadioButton(QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& pos) const override;
};

}  // namespace korvalith
