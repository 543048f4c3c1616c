// The menu row of one item that needs the user: its title and subtitle, and the "Later" and "Done"
// buttons. A click elsewhere on the row opens the item. The menu closes before any callback runs.
#pragma once

#include "Menu/MenuViews.h"
#include "Runtime/MenuEntry.h"

#include <functional>

class QPushButton;

class AttentionRowView : public MenuRowWidget {
    Q_OBJECT
public:
    AttentionRowView(const MenuEntry &entry, std::function<void()> onOpen, std::function<void(bool done)> onSettle,
                     QWidget *parent = nullptr);

    ElidedLabel *titleField() const { return m_titleField; }
    // None when the entry has no non-empty subtitle.
    ElidedLabel *subtitleField() const { return m_subtitleField; }
    QPushButton *laterButton() const { return m_laterButton; }
    QPushButton *settleButton() const { return m_settleButton; }
    QSize sizeHint() const override;

public slots:
    void later();
    void settle();

protected:
    void applyColors(bool highlighted) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutFields();

    ElidedLabel *m_titleField = nullptr;
    ElidedLabel *m_subtitleField = nullptr;
    QPushButton *m_laterButton = nullptr;
    QPushButton *m_settleButton = nullptr;
    std::function<void()> m_onOpen;
    std::function<void(bool)> m_onSettle;
};
