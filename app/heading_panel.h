#pragma once

#include <QLabel>

namespace korvalith {

// A heading panel as the classic desktop draws one: a one-pixel raised outer
// bevel (light top and left, shadow bottom and right) with a one-pixel
// lowered inner bevel inside it. Background, text and font come from the
// label's own settings.
class HeadingPanel final : public QLabel {
    Q_OBJECT

public:
    explicit HeadingPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvalith
