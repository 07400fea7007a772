#include "app/heading_panel.h"

#include <QPainter>

#include "app/classic_colors.h"

namespace korvalith {
namespace {

// One bevel on the edge of `r`: `topLeft` on the top and left lines, `bottomRight`
// on the bottom and right lines, which also take the top-right and
// bottom-left corners.
void DrawBevel(QPainter& painter, const QRect& r, const QColor& topLeft,
               const QColor& bottomRight) {
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

}  // namespace

HeadingPanel::HeadingPanel(QWidget* parent) : QLabel(parent) {}

void HeadingPanel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    const QRect outer = rect();
    DrawBevel(painter, outer, ClassicHighlight(), ClassicShadow());  // raised
    DrawBevel(painter, outer.adjusted(1, 1, -1, -1), ClassicShadow(),
              ClassicHighlight());  // lowered
}

}  // namespace korvalith
