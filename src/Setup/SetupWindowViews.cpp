/*
 * Draws the setup window's small symbols, step bars and spinner with QPainter and works out their
 * colours. An app row's kind or a status flag is first mapped to a symbol name and a tint, which
 * SymbolView turns into shapes and a colour while painting. The faint tertiary colour is derived
 * from the widget's palette with a contrast search, so it adapts to light and dark windows. The
 * painting code uses fixed coordinates that rely on the fixed sizes set in the constructors. The
 * spinner's timer follows its show and hide events.
 */
#include "Setup/SetupWindowViews.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace SetupViews {

namespace {

// Relative luminance as WCAG uses it: each sRGB channel is made linear, then weighted. The weights
// add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor &color)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

QColor blend(const QColor &over, const QColor &under, double alpha)
{
    // Mixes channel by channel into an opaque colour. Black over white at 0.3 gives 0 * 0.3 + 1 *
    // 0.7 = 0.7 in each channel, a light grey.
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    // Dividing the lighter by the darker makes the order of arguments irrelevant. Black and white
    // give 1.05 / 0.05 = 21, equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SymbolTint forKind(SetupAppRow::Kind kind)
{
    using Kind = SetupAppRow::Kind;
    // There is no default case, so a compiler can warn when a new kind is not handled. The last
    // two kinds leave the switch and share the faint symbol below it.
    switch (kind) {
    case Kind::ready:
        return {QStringLiteral("checkmark.circle.fill"), Tint::green};
    case Kind::needsUpdate:
    case Kind::signedOut:
        return {QStringLiteral("exclamationmark.circle.fill"), Tint::orange};
    case Kind::limited:
        return {QStringLiteral("clock.fill"), Tint::orange};
    case Kind::notInstalled:
    case Kind::unknown:
        break;
    }
    return {QStringLiteral("minus.circle"), Tint::tertiary};
}

SymbolTint forStatus(bool ok)
{
    return ok ? SymbolTint{QStringLiteral("checkmark.circle.fill"), Tint::green}
              : SymbolTint{QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
}

QColor tertiaryColor(const QWidget *widget)
{
    const QColor text = widget->palette().color(QPalette::WindowText);
    const QColor window = widget->palette().color(QPalette::Window);
    // Takes the faintest mix that is still legible. For black on white, 30 % gives a contrast of
    // about 2.1 and 41 % about 2.9, so the result is 42 % with about 3.04. If even 99 % is too
    // weak, the unfaded text colour is returned.
    for (int percent = 30; percent < 100; ++percent) {
        const QColor faded = blend(text, window, percent / 100.0);
        if (contrast(faded, window) >= minimumContrast)
            return faded;
    }
    return text;
}

QColor tintColor(Tint tint, const QWidget *widget)
{
    switch (tint) {
    case Tint::green:
        return green;
    case Tint::orange:
        return orange;
    case Tint::tertiary:
        break;
    }
    return tertiaryColor(widget);
}

// ---- Symbols

SymbolView::SymbolView(SymbolTint symbol, QWidget *parent) : QWidget(parent), m_symbol(std::move(symbol))
{
    setFixedSize(16, 16);
    setAccessibleName(m_symbol.symbol);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Looked up on each paint, so the tertiary tint follows a palette change without a rebuild.
    const QColor tint = tintColor(m_symbol.tint, this);
    // The mark inside a filled shape is cut out in the window's own colour.
    const QColor cut = palette().color(QPalette::Window);
    // A circle of radius 6.5 around (8, 8); the margin of 1.5 leaves room for the outline's pen
    // and for smooth edges.
    const QRectF box(1.5, 1.5, 13, 13);
    const QString &name = m_symbol.symbol;

    // The dot is a single point that the round cap widens to the pen's 1.8. The helper leaves its
    // own pen set on the painter.
    auto exclamation = [&](qreal top, qreal bottom, qreal dot) {
        QPen pen(cut, 1.8, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(8, top), QPointF(8, bottom));
        painter.drawPoint(QPointF(8, dot));
    };

    if (name == u"exclamationmark.triangle.fill") {
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        // The outline in the fill's colour rounds the corners. It adds 0.6 on each side, so the
        // base reaches down to 15.1 and stays inside 16.
        painter.setPen(QPen(tint, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(tint);
        painter.drawPath(triangle);
        exclamation(6, 9.5, 12.2);
        return;
    }
    if (name == u"minus.circle") {
        painter.setPen(QPen(tint, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
        return;
    }
    // The remaining symbols share a filled disc with the mark drawn on top; a name that matches
    // none of them shows the bare disc.
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(box);
    if (name == u"checkmark.circle.fill") {
        QPainterPath check;
        check.moveTo(4.8, 8.2);
        check.lineTo(7.1, 10.5);
        check.lineTo(11.3, 5.8);
        painter.setPen(QPen(cut, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
    } else if (name == u"exclamationmark.circle.fill") {
        exclamation(4.5, 8.5, 11.2);
    } else if (name == u"clock.fill") {
        painter.setPen(QPen(cut, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        painter.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
    }
}

// ---- Step bars

StepBar::StepBar(bool filled, QWidget *parent) : QWidget(parent), m_filled(filled)
{
    setFixedSize(36, 4);
}

QColor StepBar::color() const { return m_filled ? accent : palette().color(QPalette::Mid); }

void StepBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    // A radius of 2 is half the bar's height of 4, which makes the ends full half circles.
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
}

// ---- Spinner

Spinner::Spinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // One spoke per tick: twelve steps of 30 degrees at 80 ms make a turn in 960 ms, and the
        // modulo brings 360 back to 0.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

bool Spinner::isAnimating() const { return m_timer->isActive(); }

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    // Without this a hidden spinner would keep waking the event loop.
    m_timer->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the centre, a spoke runs from 3.5 to 6.5 outwards; its cap reaches 7.3,
    // inside the half width of 8.
    painter.translate(8, 8);
    painter.rotate(m_angle);
    // Twelve spokes, fading behind the leading one.
    const QColor base = palette().color(QPalette::WindowText);
    // Opacity grows from 0.15 for the first spoke to 0.85 for the last. Positive rotation is
    // clockwise, so the brightest spoke leads the turn.
    for (int i = 0; i < 12; ++i) {
        QColor color = base;
        color.setAlphaF(0.15f + 0.7f * float(i) / 11.0f);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
        painter.rotate(30);
    }
}

} // namespace SetupViews
