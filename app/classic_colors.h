#pragma once

#include <QColor>

namespace korvalith {

// The two shades of the classic desktop's 3-D edges on its silver face.
inline QColor ClassicHighlight() { return QColor(0xFF, 0xFF, 0xFF); }
inline QColor ClassicShadow() { return QColor(0x80, 0x80, 0x80); }

}  // namespace korvalith
