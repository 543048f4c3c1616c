// The tray icon, drawn in code: a square with the flame and the signal's dot in its bottom-right
// corner, drawn anew for every size a panel may ask for (never one picture scaled). The pill is
// never part of it: panels show it as their own label or in the tooltip.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>

namespace StatusImage {

// Panels draw their icons on light and dark backgrounds alike and tint nothing, so the flame is
// light with a dark outline, which reads on both.
inline constexpr QRgb flameFill = 0xfff4f4f4;
inline constexpr QRgb flameOutline = 0xff262626;

// Where the flame's outline lies, and where the dot sits, in a picture of `size` pixels.
QRectF flameBounds(int size);
QRectF dotBounds(int size);

// The picture of `size` by `size` pixels.
QImage icon(int size, const QColor &dot);
// One picture for each size of StatusItem::iconSizes, in that order.
QList<QImage> icons(const QColor &dot);

} // namespace StatusImage
