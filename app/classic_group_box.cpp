#include "app/classic_group_box.h"

#include <QPainter>

#include "app/classic_colors.h"

namespace korvalith {
namespace {

constexpr int kCaptionLeft = 8;
// The frame's top line stops this far short of the caption on either side.
constexpr int kCaptionGap = 2;

void FrameRect(QPainter& painter, const QRect& r, const QColor& color) {
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));  // a pen-wide line on each edge of r
}

}  // namespace

ClassicGroupBox::ClassicGroupBox(QWidget* parent) : QGroupBox(parent) {
    setAutoFillBackground(false);
}

void ClassicGroupBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int textHeight = metrics.height();

    // The highlight frame one pixel down and right, the shadow frame over it.
    const QRect frame(0, textHeight / 2 - 1, width() - 1, height() - (textHeight / 2 - 1) - 1);
    FrameRect(painter, frame.translated(1, 1), ClassicHighlight());
    FrameRect(painter, frame, ClassicShadow());

    if (title().isEmpty()) {
        return;
    }
    const QRect caption(kCaptionLeft, 0, metrics.horizontalAdvance(title()), textHeight);
    const QWidget* under = parentWidget() != nullptr ? parentWidget() : this;
    painter.fillRect(caption.adjusted(-kCaptionGap, 0, kCaptionGap, 0),
                     under->palette().color(under->backgroundRole()));
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

}  // namespace korvalith
