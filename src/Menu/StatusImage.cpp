#include "StatusImage.h"

#include "Platform/StatusItem.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// The flame in its design space, about 75 by 100 units, y pointing down as in Qt.
QPainterPath designFlame()
{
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
    return path;
}

// The outline grows with the picture: one pixel up to 31, then a pixel more per 16.
qreal outlineWidth(int size) { return std::max(1, size / 16); }
qreal margin(int size) { return size / 32.0; }

// The path scaled so that the flame with its outline fills the picture's height.
QPainterPath flamePath(int size)
{
    const QPainterPath design = designFlame();
    const QRectF box = design.boundingRect();
    const qreal line = outlineWidth(size);
    const qreal scale = (size - 2 * margin(size) - line) / box.height();
    QTransform transform;
    transform.translate(margin(size) + line / 2, margin(size) + line / 2);
    transform.scale(scale, scale);
    transform.translate(-box.left(), -box.top());
    return transform.map(design);
}

QImage flameImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath flame = flamePath(size);
    painter.fillPath(flame, QColor::fromRgba(StatusImage::flameFill));
    QPen outline(QColor::fromRgba(StatusImage::flameOutline), outlineWidth(size));
    outline.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(flame, outline);
    return image;
}

} // namespace

namespace StatusImage {

QRectF flameBounds(int size)
{
    const qreal half = outlineWidth(size) / 2;
    return flamePath(size).boundingRect().adjusted(-half, -half, half, half);
}

QRectF dotBounds(int size)
{
    const qreal diameter = std::round(size * 0.375);
    return QRectF(size - diameter, size - diameter, diameter, diameter);
}

QImage icon(int size, const QColor &dot)
{
    // Only the dot changes with the signal: the flame of each size is drawn once, and each picture
    // paints its dot on a copy.
    static QHash<int, QImage> flames;
    auto flame = flames.find(size);
    if (flame == flames.end())
        flame = flames.insert(size, flameImage(size));
    QImage image = *flame;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // A clear ring keeps the dot apart from the flame's base where they meet.
    const QRectF dotRect = dotBounds(size);
    const qreal gap = outlineWidth(size);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(dotRect.adjusted(-gap, -gap, gap, gap));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(dot);
    painter.drawEllipse(dotRect.adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}

QList<QImage> icons(const QColor &dot)
{
    QList<QImage> images;
    for (const int size : StatusItem::iconSizes)
        images.append(icon(size, dot));
    return images;
}

} // namespace StatusImage
