// The page column of the main window: a vertical scroll area whose column (spacing 12) holds the
// widgets made from a page's items. Items equal to the drawn ones touch no widget, so scroll
// position, focus and a selection survive a redraw with the same content.
#pragma once

#include "Window/PageItem.h"

#include <QFrame>
#include <QScrollArea>
#include <functional>

class QVBoxLayout;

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

    // Called with the effect of every control the user works.
    std::function<void(const Page::Effect &)> onEffect;

    // Draws the items; nothing happens when they equal the drawn ones.
    void setItems(const Page::Items &items);
    const Page::Items &items() const { return m_items; }
    QWidget *column() const { return m_column; }
    // One widget per item, in order.
    QList<QWidget *> itemWidgets() const { return m_widgets; }

private:
    QWidget *build(const Page::Item &item);
    QWidget *control(const Page::Control &control);
    void perform(const Page::Effect &effect);

    QWidget *m_column;
    QVBoxLayout *m_layout;
    Page::Items m_items;
    QList<QWidget *> m_widgets;
    bool m_drawn = false;
};
