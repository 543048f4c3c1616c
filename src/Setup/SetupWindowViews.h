// The small pieces the setup window is built from: its symbols drawn in code, the step header's bars,
// a spinner, and the colours and fonts the window's texts use.
#pragma once

#include "Setup/SetupFlow.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QTimer;

namespace SetupViews {

// The tint of a symbol; the tertiary one follows the palette.
enum class Tint { green, orange, tertiary };

struct SymbolTint {
    // The symbol's name: "checkmark.circle.fill", "exclamationmark.triangle.fill",
    // "exclamationmark.circle.fill", "clock.fill" or "minus.circle".
    QString symbol;
    Tint tint;
    bool operator==(const SymbolTint &) const = default;
};

// The symbol of an app row's kind, and of a status line.
SymbolTint forKind(SetupAppRow::Kind kind);
SymbolTint forStatus(bool ok);

// The accent of the current and earlier steps.
inline const QColor accent = QColor(201, 52, 0);
inline const QColor green = QColor(0x34, 0xC7, 0x59);
inline const QColor orange = QColor(0xFF, 0x95, 0x00);

// Footnotes and faint symbols stay legible: at least this contrast against the window.
inline constexpr double minimumContrast = 3.0;
// The contrast ratio of two colours, 1 to 21, from their relative luminance.
double contrast(const QColor &a, const QColor &b);
// Palette text faded to 30 % over the window, or less faded where that would be under the minimum
// contrast; opaque (the secondary 55 % is the menu's).
QColor tertiaryColor(const QWidget *widget);
QColor tintColor(Tint tint, const QWidget *widget);

// A symbol drawn in code, 16 by 16.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(SymbolTint symbol, QWidget *parent = nullptr);
    SymbolTint symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolTint m_symbol;
};

// One bar of the step header, 36 by 4 with round ends: the accent when filled, else the separator.
class StepBar final : public QWidget {
    Q_OBJECT
public:
    explicit StepBar(bool filled, QWidget *parent = nullptr);
    bool filled() const { return m_filled; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_filled;
};

// A small spinning arc, animated only while it is visible.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

} // namespace SetupViews
