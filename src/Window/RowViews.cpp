/*
 * Draws the text and row widgets that pages are assembled from. A Row stacks an elided title over
 * a WrappedLabel subtitle and puts the trailing widgets beside them; a RowButton lays a whole Row
 * inside itself and takes its clicks. WrappedLabel breaks its text in lines(), which both
 * heightForWidth() and paintEvent() call, so the height asked for and the lines drawn agree for
 * the same width. Nothing is cached, so the text is laid out again at each call.
 */
#include "Window/RowViews.h"

#include "Menu/MenuViews.h"
#include "Support/ViewStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <QVBoxLayout>

using ViewStyle::secondaryLabelColor;
using ViewStyle::systemFont;

QLabel *plainLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    // Inside a row button the inherited role would be the button's text colour.
    label->setForegroundRole(QPalette::WindowText);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryLabelColor(label));
        label->setPalette(palette);
    }
    return label;
}

WrappedLabel::WrappedLabel(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color), m_maxLines(maxLines)
{
    // The font comes first because fontMetrics() below depends on it.
    setFont(font);
    // The ignored horizontal policy keeps a long text from forcing its container wider. The
    // height-for-width flag must be set on the policy for layouts to ask heightForWidth().
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // With 2 lines at a line spacing of 14, the label never grows beyond 28.
    setMaximumHeight(maxLines * fontMetrics().lineSpacing());
    setAccessibleName(text);
}

QStringList WrappedLabel::lines(int width) const
{
    QStringList lines;
    // Before the widget has a width nothing can be wrapped; the whole text then counts as one
    // line.
    if (width <= 0)
        return {m_text};
    QString flat = m_text;
    // One character replaces another, so the text keeps its length, and a line break in the source
    // does not start a new line here.
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 2, this holds when the second line is created: one line is stored, and
        // everything from the second line's start is elided to the width. Text that fits comes
        // back without an ellipsis.
        if (lines.size() == m_maxLines - 1) {
            // The last line takes the rest of the text, cut to fit.
            lines.append(fontMetrics().elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space left at the end of a line by the wrap.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int WrappedLabel::heightForWidth(int width) const
{
    // At least one line of height is kept, even if there were no lines to draw.
    return int(std::max<qsizetype>(1, lines(width).size())) * fontMetrics().lineSpacing();
}

QSize WrappedLabel::sizeHint() const { return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().lineSpacing()); }

// The zero width lets a layout shrink the label below the full one-line width that sizeHint()
// gives.
QSize WrappedLabel::minimumSizeHint() const { return QSize(0, fontMetrics().lineSpacing()); }

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString &line : lines(width())) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

SectionTitle::SectionTitle(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(systemFont(11, QFont::DemiBold));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, secondaryLabelColor(this));
    setPalette(colours);
    setContentsMargins(0, 4, 0, 0);
}

Row::Row(const QString &title, const QString &subtitle, const QList<QWidget *> &trailing, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new ElidedLabel(title, systemFont(13), this);
    // As with the subtitle, the title's own width is ignored, so a long title is cut instead of
    // pushing out the trailing widgets.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new WrappedLabel(subtitle, systemFont(11), secondaryLabelColor(this), 2, this);
        texts->addWidget(m_subtitle);
    }
    // The text column takes the free width, so the trailing controls sit at the trailing edge and a
    // subtitle wraps only where its column ends.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    for (QWidget *widget : trailing)
        row->addWidget(widget, 0, Qt::AlignVCenter);
    // Screen readers get both texts as one name: "Restart" with the subtitle "Ready" reads
    // "Restart, Ready".
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
}

RowButton::RowButton(Row *row, QWidget *parent) : QAbstractButton(parent), m_row(row)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setParent(this);
    layout->addWidget(row);
    // Mouse events pass through the row and its descendants to this button. A control among the
    // trailing widgets therefore gets no clicks of its own in here.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : row->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Copied once, so a later change of the row's name does not reach the button.
    setAccessibleName(row->accessibleName());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void RowButton::paintEvent(QPaintEvent *)
{
    // Plain style: no face of its own, only a faint press and a focus mark.
    if (!isDown() && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = secondaryLabelColor(this);
    // A press wins over focus: 12% opacity while held down, 6% when merely focused. Child widgets
    // paint after their parent, so the tint lies beneath the row's text.
    tint.setAlphaF(isDown() ? 0.12f : 0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(rect(), 6, 6);
}
