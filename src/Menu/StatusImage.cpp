/*
 * Draws the parts of the tray icon as transparent images and joins them into one. The flame, the
 * pill and the joined picture all start from `blank`, which sizes the pixels for the screen's
 * scale, so the drawing code itself works in device-independent units. `compose` takes a finished
 * flame and pill, places them side by side and paints the dot over the flame.
 */
#include "StatusImage.h"

#include "Menu/MenuPlan.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

namespace {

// Rounds up so that a fractional scale cuts nothing off: 22 by 20 at 1.25 becomes 28 by 25 pixels.
// The ratio must be set before a painter opens on the image, and the fill is needed because a new
// QImage holds undefined pixels.
QImage blank(qreal width, qreal height, qreal dpr)
{
    QImage image(QSize(qCeil(width * dpr), qCeil(height * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

QFont pillFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Two closed pieces with a slanted gap between them: the upper one ends at y = 29 on the right
// edge and the lower one begins at 39, which leaves 1.8 pixels after scaling.
QPainterPath flamePath()
{
    // Design space about 100 units square, y pointing down like Qt's, so scaling alone keeps it upright.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(74, 0);
    path.lineTo(74, 29);
    path.lineTo(4, 89);
    path.cubicTo(-4, 69, 3, 51, 20, 38);
    path.closeSubpath();
    path.moveTo(74, 39);
    path.lineTo(74, 68);
    path.cubicTo(74, 90, 57, 100, 33, 100);
    path.cubicTo(23, 100, 15, 98, 9, 95);
    path.closeSubpath();
    // Scales by 0.18 and then moves by (2, 1): (74, 0) lands on (15.32, 1) and (33, 100) on (7.94,
    // 19), inside the 22 by 20 image with room for the outline.
    return QTransform(0.18, 0, 0, 0.18, 2, 1).map(path);
}

} // namespace

namespace Branding {

QImage flame(const QColor &color, qreal dpr)
{
    QImage image = blank(flameWidth, flameHeight, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(flamePath(), color);
    return image;
}

QImage trayFlame(qreal dpr)
{
    QImage image = blank(flameWidth, flameHeight, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = flamePath();
    painter.fillPath(path, QColor::fromRgba(trayFlameFill));
    // Centred on the edge, so the shape grows by half a line at most and stays clear of the dot.
    QPen outline(QColor::fromRgba(trayFlameOutline), 1.0);
    outline.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, outline);
    return image;
}

QImage pill(const QString &text, const QColor &fill, qreal dpr)
{
    const QFont font = pillFont();
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(text);
    const qreal h = metrics.height();
    // Rounded up before the two 7-pixel margins are added, so a text 20.3 wide gives a pill of 35.
    const qreal width = std::ceil(w) + 14;

    QImage image = blank(width, pillHeight, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, width, pillHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Centred vertically, which reads the same from the top as from the bottom.
    const qreal top = (r.height() - h) / 2;
    // `drawText` takes the baseline, not the top, hence the ascent. A font 13 high starts at 1.5.
    painter.drawText(QPointF(7, top + metrics.ascent()), text);
    return image;
}

QColor pillFill(MenuPlan::Tone tone)
{
    switch (tone) {
    case MenuPlan::Tone::needsYou:
        return systemOrange();
    case MenuPlan::Tone::done:
        return systemGreen();
    // Both tones take the accent colour below. Without a default label, compilers that check
    // switches can report a tone added later.
    case MenuPlan::Tone::none:
    case MenuPlan::Tone::running:
        break;
    }
    return accentColor();
}

QImage pill(const QString &text, MenuPlan::Tone tone, qreal dpr) { return pill(text, pillFill(tone), dpr); }

QColor systemOrange() { return QColor(255, 149, 0); }
QColor systemGreen() { return QColor(52, 199, 89); }
// Read from the palette at each call, so a changed accent shows in the next image drawn; an image
// already made keeps its old colour.
QColor accentColor() { return QGuiApplication::palette().color(QPalette::Highlight); }

} // namespace Branding

namespace StatusImage {

// The inset leaves an oval 6 wide inside the 7 by 7 square, so its smoothed edge is not cut. Save
// and restore keep the caller's pen and brush unchanged.
void drawDot(QPainter &painter, const QPointF &topLeft, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(topLeft, QSizeF(dotSize, dotSize)).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

QImage compose(const QImage &flame, const QColor &dot, const QImage &pill, qreal dpr)
{
    // Turns the pill's pixels into device-independent units: 70 pixels at ratio 2 are 35, and the
    // whole image is then 22 + 4 + 35 = 61 wide. A null pill adds neither width nor gap.
    const qreal pillWidth = pill.isNull() ? 0 : pill.width() / pill.devicePixelRatio();
    const qreal width = Branding::flameWidth + (pill.isNull() ? 0 : pillGap + pillWidth);
    QImage image = blank(width, Branding::flameHeight, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target rectangle fits the flame to 22 by 20 whatever its own ratio; smooth scaling
    // matters when that differs from `dpr`.
    painter.drawImage(QRectF(0, 0, Branding::flameWidth, Branding::flameHeight), flame);
    // Painted after the flame so that it lies on top, with its corner at (15, 13).
    drawDot(painter, QPointF(Branding::flameWidth - dotSize, Branding::flameHeight - dotSize), dot);
    if (!pill.isNull())
        painter.drawImage(QRectF(Branding::flameWidth + pillGap, (Branding::flameHeight - Branding::pillHeight) / 2.0,
                                 pillWidth, Branding::pillHeight),
                          pill);
    return image;
}

} // namespace StatusImage
