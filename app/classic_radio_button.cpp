#include "app/classic_radio_button.h"

namespace korvalith {

ClassicRadioButton::ClassicRadioButton(QWidget* parent) : QRadioButton(parent) {}

bool ClassicRadioButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace korvalith
