#pragma once

#include <QGroupBox>

namespace korvalith {

// A group box as the classic desktop draws a radio group: an etched frame (a
// shadow line with a highlight line beside it) whose top line runs through
// the middle of the caption, the caption on the parent's colour from 8 px in with
// a 2 px gap either side of it, and no fill: the parent's background shows inside.
class ClassicGroupBox final : public QGroupBox {
    Q_OBJECT

public:
    explicit ClassicGroupBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvalith
