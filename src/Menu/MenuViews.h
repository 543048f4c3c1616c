// The menu's own rows, sized in pixels and 368 wide: the header with the state's headline and
// message, the name-and-value row, the section title, the ordinary row, and what the custom
// rows share (plain-text labels that cut at the tail, the highlight, closing the menu before a callback).
#pragma once

#include "Runtime/MenuEntry.h"
#include "Support/ViewStyle.h"

#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QMenu;
struct Snapshot;

namespace MenuViews {

inline constexpr int menuWidth = 368;

// Fonts at pixel sizes: the system font (shared with the windows) and the menu font.
using ViewStyle::systemFont;
QFont menuFont(int pixelSize);
// The colours the rows draw with, from the widget's palette.
QColor labelColor(const QWidget *widget);
using ViewStyle::secondaryLabelColor;
QColor selectedTextColor(const QWidget *widget);
QColor selectedBackgroundColor(const QWidget *widget);

// A tooltip that shows `text` literally (tooltips otherwise guess rich text); empty stays empty.
// Texts up to `maxOneLineToolTip` code units never wrap.
inline constexpr int maxOneLineToolTip = 80;
QString toolTip(const QString &text);
// Text for a QAction: "&" doubled so it is no mnemonic, tabs made spaces so no shortcut column opens.
QString actionText(const QString &text);
// A subtitle of 71 characters or more becomes its first 69 and "…"; shorter ones stay whole.
QString cutSubtitle(const QString &subtitle);
// A row's key equivalent: the entry's key with Control; empty for no or an empty key.
QKeySequence keySequence(const std::optional<QString> &key);

// Where every row's text starts: the same place as the menu's own items (a submenu's title),
// leaving the column on its left for the check mark.
inline constexpr int titleInset = 28;
// Where the details, the values of name-and-value rows and the buttons of attention rows end:
// left of the column of key equivalents, which end 14 before the row's right edge, so that a key
// always comes after them.
int trailingEdge();
inline constexpr int maxDetailWidth = 168;

// The style of the menu and its submenus: a menu too tall for its screen scrolls rather than
// breaking into columns, and the menu's own rows (submenus) take the highlight of the drawn rows.
class QStyle *menuStyle();
// The highlight of every row: a rounded bar inset from the menu's sides.
void paintHighlight(class QPainter &painter, const QRect &row, const QColor &color);

// The whole of `text`'s advance in `font`, in 64ths of a pixel as the text engine lays it out.
// A text is shaped once per font of a pixel size: the menu's rows, made anew at every open, show
// the same few texts again and again.
qint64 textAdvance(const QFont &font, const QString &text);
// An advance in whole pixels, rounded as the metrics round a width: halves up.
inline int wholePixels(qint64 advance) { return int((advance + 32) >> 6); }
// Separates variants of a text, which the metrics treat apart from a plain text.
inline constexpr QChar textVariants{0x9c};

} // namespace MenuViews

// A single-line plain-text label that cuts its text at the tail to fit its width.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;
    void setColor(const QColor &color) { m_color = color; }
    QColor color() const { return m_color; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    // The width the whole text needs.
    int intrinsicWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    qint64 advance() const;

    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The text's advance in the current font, once measured.
    mutable qint64 m_advance = -1;
};

// The top of the menu: the headline and, when there is one, the message below it, measured
// within 328 by `messageBound` pixels and cut with "…" beyond.
class MenuHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxMessageBound = 1000;
    MenuHeader(const Snapshot &snapshot, bool settingUp, int messageBound = maxMessageBound,
               QWidget *parent = nullptr);

    // The bound for a menu whose other rows take `others` of an area `available` high: the room
    // they leave the message, at most 1000 and at least one line.
    static int messageBoundFor(int available, int others);

    // The texts it shows: the setting-up texts while the setup runs, else the snapshot's own.
    static std::pair<QString, std::optional<QString>> texts(const Snapshot &snapshot, bool settingUp);

    QString headline() const;
    std::optional<QString> message() const;
    ElidedLabel *headlineField() const { return m_headline; }
    QLabel *messageField() const { return m_message; }

private:
    ElidedLabel *m_headline = nullptr;
    QLabel *m_message = nullptr;
};

// A row that only shows a value: the name on the left, the state right-aligned at x = 332.
class MenuPairView : public QWidget {
    Q_OBJECT
public:
    MenuPairView(const QString &name, const QString &state, QWidget *parent = nullptr);

    ElidedLabel *nameField() const { return m_name; }
    ElidedLabel *stateField() const { return m_state; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutFields();

    ElidedLabel *m_name = nullptr;
    ElidedLabel *m_state = nullptr;
};

// The texts of an ordinary row: the title, a detail right-aligned at 318 when the entry has one
// (even an empty one), and a second line with the (cut) subtitle when it has a non-empty one.
struct RowTitle {
    QString title;
    std::optional<QString> detail;
    std::optional<QString> subtitle;

    static RowTitle of(const MenuEntry &entry);
    bool operator==(const RowTitle &) const = default;
};

// What the custom rows share: the highlight while the pointer or the keyboard is on the row, and
// closing the menu before a callback runs.
class MenuRowWidget : public QWidget {
    Q_OBJECT
public:
    // While the pointer is on the row, or the keyboard has made its action the menu's active one.
    bool isHighlighted() const;
    // A row that cannot be clicked is drawn disabled and never highlighted.
    virtual bool isActionable() const { return true; }

protected:
    explicit MenuRowWidget(QWidget *parent = nullptr);

    // Closes every menu that holds this row at once, then runs `callback` on a later turn of the
    // event loop, never inside the click. The callback is copied and tied to the application, not
    // to this row, so a menu rebuilt meanwhile (which deletes the row) cannot free it.
    void close(std::function<void()> callback);
    // Sets the text colours for the highlight state; called before each paint.
    virtual void applyColors(bool highlighted) = 0;

    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QMenu *enclosingMenu() const;
    bool m_watchingMenu = false;
};

// A section's title: small, semibold, in the secondary colour, never highlighted or clicked.
class SectionTitleView : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitleView(const QString &title, QWidget *parent = nullptr);

    ElidedLabel *titleField() const { return m_title; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutFields();

    ElidedLabel *m_title = nullptr;
};

// An ordinary row, drawn by us so that the menu stays 368 wide (QMenu would open a column of its
// own for a detail or a key): a check mark when the entry is checked, the title, the detail in the
// secondary colour ending at x = 318 and at most 168 wide, the key equivalent at the right edge,
// and the (cut) subtitle on a second line. A click triggers it; without a callback it looks
// disabled and ignores clicks (its QWidgetAction should then be disabled too, for the keyboard).
class TitleRowView : public MenuRowWidget {
    Q_OBJECT
public:
    TitleRowView(const MenuEntry &entry, std::function<void()> onTrigger, QWidget *parent = nullptr);

    ElidedLabel *titleField() const { return m_title; }
    ElidedLabel *detailField() const { return m_detail; }
    ElidedLabel *subtitleField() const { return m_subtitle; }
    ElidedLabel *keyField() const { return m_key; }
    // Only the on state shows a mark; off and no state look alike.
    bool showsCheckMark() const { return m_checked; }
    QRect checkMarkRect() const;
    QSize sizeHint() const override;
    bool isActionable() const override { return bool(m_onTrigger); }

protected:
    void applyColors(bool highlighted) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutFields();

    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_detail = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    ElidedLabel *m_key = nullptr;
    bool m_checked = false;
    std::function<void()> m_onTrigger;
};
