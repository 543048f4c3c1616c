// The page column of the main window: a vertical scroll area whose column (spacing 12) holds the
// widgets made from a page's items. Items equal to the drawn ones touch no widget, so scroll
// position, focus and a selection survive a redraw with the same content. Widgets are made only
// for the items near the visible part; the others stand in with the height their fonts give. The
// scroll bar shows only while the column is taller than the view.
#pragma once

#include "Window/PageItem.h"

#include <QFrame>
#include <QScrollArea>
#include <functional>

class QVBoxLayout;
class Row;

// The card's ground: a rounded rectangle in the secondary colour at 0.08.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class PageView : public QScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget *parent = nullptr);

    // Called with the effect of every control the user works, once the click has returned.
    std::function<void(const Page::Effect &)> onEffect;

    // Draws the items; nothing happens when they equal the drawn ones.
    void setItems(Page::Items items);
    const Page::Items &items() const { return m_items; }
    QWidget *column() const { return m_column; }
    // The widget of each item, in order; none for an item not made yet.
    QList<QWidget *> itemWidgets() const { return m_widgets; }
    // Where an item stands in the column.
    QRect itemRect(qsizetype index) const;

    static constexpr int spacing = 12;
    // Between the column and the scroll bar, while the bar is shown.
    static constexpr int barGap = 8;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *build(const Page::Item &item);
    QWidget *control(const Page::Control &control);
    // A row that is one button.
    QWidget *clickable(Row *face, const Page::Effect &effect);
    void perform(const Page::Effect &effect);
    // The height an item's widget will take at the column's width, from its fonts.
    int estimate(const Page::Item &item) const;
    // The viewport's width less the gap to a shown scroll bar.
    int columnWidth() const;
    // Makes and places the widgets of the items near the visible part.
    void arrange();

    QWidget *m_column;
    Page::Items m_items;
    QList<QWidget *> m_widgets;
    QList<int> m_heights;
    QList<bool> m_measured;
    QList<int> m_tops;
    int m_width = 0;
    // The figures of the row, fine print and heading fonts that the estimates use, read once.
    struct Metrics {
        int titleHeight;
        int fineHeight;
        int fineLineSpacing;
        int fineCharWidth;
        int headingHeight;
    } m_metrics;
    bool m_drawn = false;
    bool m_arranging = false;
};
