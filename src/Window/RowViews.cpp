/*
 * Draws the text, row and button widgets of the page, several of them with a height that depends
 * on their width. A layout first asks for the hints, then calls heightForWidth() with the width it
 * grants, and the wrapping text answers from the lines it would break into there. Breaking and
 * measuring are costly, so both text widgets keep the result for the last width asked. Row puts
 * title and subtitle beside its trailing controls, and RowButton wraps a whole row to make it one
 * click target.
 */
#include "Window/RowViews.h"

#include "Menu/MenuViews.h"
#include "Support/ViewStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using ViewStyle::secondaryLabelColor;
using ViewStyle::systemFont;

namespace {

// Lines break between words, and inside a word only where it is wider than the line.
constexpr QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;

// The narrowest a wrapping text asks to be beside other widgets: it still wraps below that.
int narrowest(const QFontMetrics &metrics) { return 12 * metrics.averageCharWidth(); }

// Qt's layouts call heightForWidth() only on widgets whose policy carries this flag. Without it a
// wrapping text would keep the height of its hint and be cut off when narrow.
QSizePolicy heightForWidthPolicy(QSizePolicy::Policy horizontal)
{
    QSizePolicy policy(horizontal, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

} // namespace

QLabel *plainLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that anything resembling markup is shown as typed instead of being
    // detected as rich text.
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

// ---- WrappedLabel

WrappedLabel::WrappedLabel(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color), m_maxLines(maxLines)
{
    // The font comes first: the height limit below is computed from its line spacing.
    setFont(font);
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred));
    if (maxLines > 0)
        setMaximumHeight(maxLines * fontMetrics().lineSpacing());
    setAccessibleName(text);
}

QStringList WrappedLabel::lines(int width) const
{
    // The cache is keyed by width alone. A change to the text, the font or the line limit would
    // have to clear it, or the old lines would still be drawn.
    if (width == m_linesWidth)
        return m_lines;
    QStringList lines;
    if (width <= 0) {
        // There is nothing to break against yet, so the text counts as one line and the height
        // stays finite.
        lines = {m_text};
    } else {
        QString flat = m_text;
        // QTextLayout does not break at "\n" but does at the line separator. With a line limit the
        // paragraphs run together instead, so that a short first one does not use up a line.
        flat.replace(u'\n', m_maxLines > 0 ? QChar(u' ') : QChar(QChar::LineSeparator));
        QTextLayout layout(flat, font());
        QTextOption option;
        option.setWrapMode(wrapMode);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // With a limit of 2, the first line is appended as broken. At the second, one line is
            // already stored, so everything from its start is elided into it and the loop ends.
            // With a limit of 1 this happens at once.
            if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
                // The last line takes the rest of the text, cut to fit.
                lines.append(fontMetrics().elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
                break;
            }
            // A line includes the space it was broken at, which trimming removes.
            lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    m_linesWidth = width;
    m_lines = lines;
    return lines;
}

int WrappedLabel::naturalWidth() const
{
    // Measured once; a negative value means not yet. Rounding up matters: a width even a fraction
    // too small would wrap the text at its own natural width.
    if (m_naturalWidth < 0) {
        const QFontMetricsF metrics(font());
        qreal widest = 0;
        if (m_maxLines > 0) {
            widest = metrics.horizontalAdvance(QString(m_text).replace(u'\n', u' '));
        } else {
            for (const QStringView paragraph : QStringView(m_text).split(u'\n'))
                widest = std::max(widest, metrics.horizontalAdvance(paragraph.toString()));
        }
        m_naturalWidth = int(std::ceil(widest));
    }
    return m_naturalWidth;
}

int WrappedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // At least one line is reserved. Three lines with a spacing of 15 and margins of 4 above and
    // below make 3 * 15 + 8 = 53.
    return int(std::max<qsizetype>(1, lines(inner).size())) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize WrappedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = naturalWidth() + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize WrappedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // A limited text may shrink to nothing, since it is elided. An unlimited one asks for 12
    // average characters, or for its natural width when that is less.
    const int width = m_maxLines > 0 ? 0 : std::min(naturalWidth(), narrowest(fontMetrics()));
    return QSize(width + margins.left() + margins.right(), fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QRect area = contentsRect();
    const int step = fontMetrics().lineSpacing();
    int y = area.top();
    // These are the lines heightForWidth() counted for the same inner width, so the text drawn
    // fits the height reserved.
    for (const QString &line : lines(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

// ---- SectionTitle, Row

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
    // The ignored width keeps a long title from widening the row; it is elided instead. The
    // minimum set next is two thirds of 12 average characters, thus 8: at 7 pixels each, 84 * 2 /
    // 3 = 56.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // However long a trailing text, the title keeps the room for a few characters.
    m_title->setMinimumWidth(narrowest(m_title->fontMetrics()) * 2 / 3);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        // At most two lines, the second elided, which bounds the height of a row whatever the
        // subtitle says.
        m_subtitle = new WrappedLabel(subtitle, systemFont(11), secondaryLabelColor(this), 2, this);
        // The subtitle asks for no width of its own: it wraps in what the trailing controls leave.
        m_subtitle->setSizePolicy(heightForWidthPolicy(QSizePolicy::Ignored));
        texts->addWidget(m_subtitle);
    }
    // The text column takes the free width, so the trailing controls sit at the trailing edge and a
    // subtitle wraps only where its column ends.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    for (QWidget *widget : trailing)
        row->addWidget(widget, 0, Qt::AlignVCenter);
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
}

// ---- RowButton

RowButton::RowButton(Row *row, QWidget *parent) : QAbstractButton(parent), m_row(row)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setParent(this);
    layout->addWidget(row);
    // The row and everything in it let the mouse through, so a click anywhere on them reaches the
    // button below. A control placed in such a row could not be clicked by itself.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : row->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button keeps to the height of its hint, one line of text; the row it shows is as tall as
    // its subtitle's lines, and all of it, margins included, takes the click.
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred));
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
    // A press tints twice as strongly as focus, and wins when both hold.
    QColor tint = secondaryLabelColor(this);
    tint.setAlphaF(isDown() ? 0.12f : 0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(rect(), 6, 6);
}

// ---- ProminentButton

ProminentButton::ProminentButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // In a dialog, Return would otherwise trigger this button whenever it has the focus.
    setAutoDefault(false);
}

QSize ProminentButton::sizeHint() const
{
    // The fill reaches the edges, where a style's bevel leaves room: the text keeps some from it.
    return QPushButton::sizeHint() + QSize(2 * fontMetrics().averageCharWidth(), 0);
}

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken from the active group, so the button keeps its colour while the window is in the
    // background.
    QColor fill = palette().color(QPalette::Active, QPalette::Highlight);
    if (!isEnabled())
        fill.setAlphaF(0.45f);
    else if (isDown())
        fill = fill.darker(120);
    // The inset of half a pixel puts the one-pixel outline on pixel centres and inside the widget;
    // on the bare edge, half of it would be clipped.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(fill.darker(115), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 4, 4);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(face.adjusted(2, 2, -2, -2), 3, 3);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

// ---- SelectableText

SelectableText::SelectableText(const QString &text, const QFont &font, QWidget *parent) : QTextEdit(parent)
{
    setFont(font);
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // The widget never scrolls: its layout is expected to give it the full height from
    // heightForWidth().
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(wrapMode);
    // The document's default margin would indent the text against its neighbours. The measuring
    // copy sets the same 0, so that both wrap alike.
    document()->setDocumentMargin(0);
    setPlainText(text);
    // It lies on the card's ground.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred));
}

SelectableText::~SelectableText() = default;

QSizeF SelectableText::measure(int width) const
{
    // Measuring works on a copy, because setting a width on the shown document would lay it out
    // anew under the user's selection. The copy is made at the first call and does not follow
    // later changes of text or font.
    if (!m_measure) {
        m_measure.reset(document()->clone());
        m_measure->setDefaultFont(document()->defaultFont());
        m_measure->setDefaultTextOption(document()->defaultTextOption());
        m_measure->setDocumentMargin(0);
    }
    m_measure->setTextWidth(width);
    return m_measure->size();
}

int SelectableText::heightForWidth(int width) const
{
    if (width != m_measuredWidth) {
        // The inner width is held at 1 or more, because a negative text width means "do not wrap"
        // to the document and would give the height of unwrapped text.
        m_measuredHeight = int(std::ceil(measure(std::max(1, width - 2 * frameWidth())).height())) + 2 * frameWidth();
        m_measuredWidth = width;
    }
    return m_measuredHeight;
}

QSize SelectableText::sizeHint() const
{
    // A width of -1 turns wrapping off, so the document reports its widest paragraph. The copy
    // keeps that width until the next call, which is harmless as measure() sets the width each
    // time.
    if (m_naturalWidth < 0)
        m_naturalWidth = int(std::ceil(measure(-1).width())) + 2 * frameWidth();
    return QSize(m_naturalWidth, heightForWidth(m_naturalWidth));
}

QSize SelectableText::minimumSizeHint() const
{
    // One line high and at most 12 average characters wide, so a long text does not force its card
    // to be wide.
    return QSize(std::min(sizeHint().width(), narrowest(fontMetrics())), fontMetrics().lineSpacing());
}
