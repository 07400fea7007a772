#pragma once

#include <QLabel>
#include <QWidget>

namespace korvalith {

// A label sizes itself to its caption, keeping its place: it only widens when
// the font here draws the caption wider than the place given for it, so no
// caption is cut off.
inline void WidenLabelsToCaptions(QWidget* form) {
    for (QLabel* label : form->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        label->ensurePolished();
        const int wanted = label->sizeHint().width();
        if (wanted > label->width()) {
            label->resize(wanted, label->height());
        }
    }
}

}  // namespace korvalith
