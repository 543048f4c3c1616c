#include "AttentionRowView.h"

#include "Runtime/SettleCopy.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

using namespace MenuViews;

namespace {

// A small capsule, the nearest look to an inline button. Drawn here rather than by a style sheet:
// a style sheet gives each button a style of its own, parsed, matched and measured for it alone,
// several times the cost of the rest of its row, and the menu makes its rows anew at every open.
class CapsuleButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The text, 8 px of padding on either side and 1 above and below, inside a 1-px border.
    QSize sizeHint() const override
    {
        if (!m_size.isValid()) {
            const int textWidth = wholePixels(textAdvance(font(), text()));
            m_size = QSize(textWidth + 2 * (8 + 1), fontMetrics().height() + 2 * (1 + 1));
        }
        return m_size;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange)
            m_size = QSize();
        QPushButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        painter.setPen(QPen(palette().color(group, QPalette::Mid), 1));
        painter.setBrush(palette().color(group, isDown() ? QPalette::Midlight : QPalette::Button));
        const qreal radius = std::min(8.0, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.setPen(palette().color(group, QPalette::ButtonText));
        painter.drawText(rect().adjusted(9, 2, -9, -2), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    mutable QSize m_size;
};

QPushButton *makeButton(const QString &title, const QString &help, QWidget *parent)
{
    auto *button = new CapsuleButton(title, parent);
    button->setToolTip(MenuViews::toolTip(help));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(systemFont(11, QFont::Medium));
    button->resize(button->sizeHint());
    return button;
}

// Halves away from zero.
int roundHalfAway(double value) { return int(std::lround(value)); }

} // namespace

AttentionRowView::AttentionRowView(const MenuEntry &entry, std::function<void()> onOpen,
                                   std::function<void(bool)> onSettle, QWidget *parent)
    : MenuRowWidget(parent)
    , m_onOpen(std::move(onOpen))
    , m_onSettle(std::move(onSettle))
{
    m_titleField = new ElidedLabel(entry.title, menuFont(13), this);
    const bool hasSubtitle = entry.subtitle && !entry.subtitle->isEmpty();
    // Only the drawn line is cut; the tooltip and the accessible name below use the whole
    // subtitle.
    if (hasSubtitle)
        m_subtitleField = new ElidedLabel(cutSubtitle(*entry.subtitle), systemFont(11), this);
    m_laterButton = makeButton(SettleCopy::text(SettleCopy::Key::later), SettleCopy::text(SettleCopy::Key::laterHelp), this);
    m_settleButton = makeButton(SettleCopy::text(SettleCopy::Key::settle), SettleCopy::text(SettleCopy::Key::settleHelp), this);
    connect(m_laterButton, &QPushButton::clicked, this, &AttentionRowView::later);
    connect(m_settleButton, &QPushButton::clicked, this, &AttentionRowView::settle);

    const int height = hasSubtitle ? 40 : 26;
    setMinimumWidth(menuWidth);
    setFixedHeight(height);
    resize(menuWidth, height);

    QStringList tip;
    if (hasSubtitle)
        tip.append(*entry.subtitle);
    if (entry.detail && !entry.detail->isEmpty())
        tip.append(*entry.detail);
    if (!tip.isEmpty())
        setToolTip(MenuViews::toolTip(tip.join(QStringLiteral(" — "))));

    // Here an empty subtitle still counts, so the label then ends in ", ".
    setAccessibleName(entry.subtitle ? entry.title + QStringLiteral(", ") + *entry.subtitle : entry.title);
    layoutFields();
}

QSize AttentionRowView::sizeHint() const { return QSize(menuWidth, height()); }

void AttentionRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFields();
}

void AttentionRowView::layoutFields()
{
    // Measures are taken from the bottom edge, as the design gives them, and turned to Qt's y.
    const int H = height();
    const QSize done = m_settleButton->sizeHint();
    const QSize later = m_laterButton->sizeHint();
    const int bottom = roundHalfAway((H - done.height()) / 2.0);
    // The buttons end where the other rows' details do; the title starts where theirs does.
    const QRect doneFrame(trailingEdge() - done.width(), H - bottom - done.height(), done.width(), done.height());
    const QRect laterFrame(doneFrame.x() - 6 - later.width(), H - bottom - later.height(), later.width(),
                           later.height());
    m_settleButton->setGeometry(doneFrame);
    m_laterButton->setGeometry(laterFrame);
    // 10 pixels before the buttons, as the design's 24 from a title at 14.
    const int t = std::max(laterFrame.x() - 10 - titleInset, 40);
    if (m_subtitleField) {
        m_titleField->setGeometry(titleInset, 21 - 17, t, 17);
        m_subtitleField->setGeometry(titleInset, H - 5 - 15, t, 15);
    } else {
        const int titleBottom = roundHalfAway((H - 17) / 2.0);
        m_titleField->setGeometry(titleInset, H - titleBottom - 17, t, 17);
    }
}

void AttentionRowView::applyColors(bool highlighted)
{
    m_titleField->setColor(highlighted ? selectedTextColor(this) : labelColor(this));
    if (m_subtitleField) {
        QColor color = highlighted ? selectedTextColor(this) : secondaryLabelColor(this);
        if (highlighted)
            color.setAlphaF(0.85f);
        m_subtitleField->setColor(color);
    }
}

// Accepted so that the press does not pass on to the menu underneath. The row acts on the release.
void AttentionRowView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void AttentionRowView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A press dragged off the row opens nothing, and the menu stays open.
    if (rect().contains(event->position().toPoint()))
        close(m_onOpen);
}

void AttentionRowView::later()
{
    // The callback is copied into the closure instead of being reached through `this`, because the
    // row may be deleted once the menu closes. False stands for "later".
    close([onSettle = m_onSettle] {
        if (onSettle)
            onSettle(false);
    });
}

void AttentionRowView::settle()
{
    // Copied for the same reason as in later(); true stands for "done".
    close([onSettle = m_onSettle] {
        if (onSettle)
            onSettle(true);
    });
}
