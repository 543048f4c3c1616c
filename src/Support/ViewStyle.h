// The fonts and colours that the menu's rows and the windows' pages share: sizes in pixels
// (1 point = 1 pixel) and the secondary text colour from a widget's palette.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace ViewStyle {

// The application's font at a pixel size.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// The widget's text colour, faded for fine print and secondary lines.
QColor secondaryLabelColor(const QWidget *widget);

} // namespace ViewStyle
