// The images of the tray icon, drawn in code: the flame, the signal dot and the pill, and the one
// picture that the tray shows of all three. Sizes are in device-independent pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace MenuPlan {
enum class Tone;
}

namespace Branding {

inline constexpr int flameWidth = 22;
inline constexpr int flameHeight = 20;
inline constexpr int pillHeight = 16;

// The flame, 22 by 20, filled in `color`.
QImage flame(const QColor &color = Qt::black, qreal devicePixelRatio = 1.0);
// The flame as a tray shows it: a tray tints nothing and its panel may be light or dark, so the
// flame is light with a thin dark outline, which reads on both. Same shape and place as `flame`.
QImage trayFlame(qreal devicePixelRatio = 1.0);
inline constexpr QRgb trayFlameFill = 0xfff4f4f4;
inline constexpr QRgb trayFlameOutline = 0xff262626;
// A capsule 16 high in `fill`, white semibold 11-pixel text 7 pixels in from either end.
QImage pill(const QString &text, const QColor &fill, qreal devicePixelRatio = 1.0);
// The pill in its tone's colour: orange when something needs the user, green when a task has just
// ended, the accent colour otherwise.
QImage pill(const QString &text, MenuPlan::Tone tone, qreal devicePixelRatio = 1.0);
QColor pillFill(MenuPlan::Tone tone);
// The fixed system colours the pill and the row views use.
QColor systemOrange();
QColor systemGreen();
// The user's accent colour.
QColor accentColor();

} // namespace Branding

namespace StatusImage {

inline constexpr int dotSize = 7;
// Between the flame and the pill, about a space of the bar's font.
inline constexpr int pillGap = 4;

// The dot over the bottom-right corner of the flame: an oval inset by half a pixel.
void drawDot(class QPainter &painter, const QPointF &topLeft, const QColor &color);
// The flame with the dot in its bottom-right 7 by 7 corner and, when `pill` is not null, the pill
// to its right, centred on the flame's height.
QImage compose(const QImage &flame, const QColor &dot, const QImage &pill = QImage(),
               qreal devicePixelRatio = 1.0);

} // namespace StatusImage
