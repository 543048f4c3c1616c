/*
 * Builds fonts and colours by changing copies of the application's font and the widget's palette
 * colour, leaving the originals as they are.
 */
#include "Support/ViewStyle.h"

#include <QApplication>
#include <QWidget>

namespace ViewStyle {

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor secondaryLabelColor(const QWidget *widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

} // namespace ViewStyle
