/*
 * Draws a list of page items as a scrolling column, making a widget only once its item comes near
 * the visible part. A new list passed to setItems() gets a cheap estimated height per item;
 * arrange() then sums the heights into tops, builds and measures the items within reach, and
 * places them. Scrolling and resizing lead back to arrange(), so the tops, heights, widgets and
 * measured flags must stay parallel to the item list, one entry per item. Controls hand their
 * effects to perform(), which passes them to onEffect from the event loop, after the click is
 * over.
 */
#include "Window/PageView.h"

#include "Support/ViewStyle.h"
#include "Window/RowViews.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using ViewStyle::secondaryLabelColor;
using ViewStyle::systemFont;

namespace {

// Qt takes a single & in a button's text as the mark of a shortcut key and hides it; doubled, it
// shows as one. "R&D" becomes "R&&D" and reads "R&D" on the button.
QString buttonText(const QString &title)
{
    QString text = title;
    text.replace(u'&', QStringLiteral("&&"));
    return text;
}

QFont textFont(const Page::Text &text) { return systemFont(text.size, text.semibold ? QFont::DemiBold : QFont::Normal); }

// Outside text of any length, in the colours of `style`'s palette.
WrappedLabel *wrapped(const QString &text, const QFont &font, bool secondary, const QWidget *style, QWidget *parent = nullptr)
{
    // The colour is read once, when the label is made. `style` lends only its palette and does not
    // become the parent.
    const QColor color = secondary ? secondaryLabelColor(style) : style->palette().color(QPalette::WindowText);
    return new WrappedLabel(text, font, color, 0, parent);
}

// The extra space is the label's own top margin, so it is part of the height that arrange()
// measures; estimate() adds the same amount.
WrappedLabel *textLabel(const Page::Text &text, const QWidget *style)
{
    WrappedLabel *label = wrapped(text.text, textFont(text), text.secondary, style);
    label->setContentsMargins(0, text.above, 0, 0);
    return label;
}

} // namespace

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = secondaryLabelColor(this);
    // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 becomes 0.04, so a
    // translucent label colour gives a fainter ground.
    ground.setAlphaF(ground.alphaF() * 0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

PageView::PageView(QWidget *parent)
    : QScrollArea(parent)
{
    // The font measures are taken once here because estimate() runs for every item at each new
    // list or width, and a page may hold thousands.
    const QFontMetrics title(systemFont(13));
    const QFontMetrics fine(systemFont(11));
    m_metrics = {title.height(), fine.height(), fine.lineSpacing(), fine.averageCharWidth(),
                 QFontMetrics(systemFont(11, QFont::DemiBold)).height()};
    // The column's size is set by arrange() alone; a resizable widget would be stretched to the
    // viewport by the scroll area.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("pageColumn"));
    setWidget(m_column);
    // Scrolling has to run arrange(), since items further down have no widget until they come
    // within reach.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
}

void PageView::setItems(Page::Items items)
{
    // An equal list leaves widgets and scroll position alone. m_drawn lets the first list through
    // even when it is empty and so equals the initial m_items.
    if (m_drawn && items == m_items)
        return;
    // Read before anything changes: a shorter column lowers the bar's maximum, and the value with
    // it.
    const int scroll = verticalScrollBar()->value();
    // Entries are null for items that never came within reach, and deleting null does nothing. The
    // pointers dangle until m_widgets is refilled below, so nothing in between may use them.
    for (QWidget *widget : std::as_const(m_widgets))
        delete widget;
    // Read with at() only from here on: an index into a list still shared with the caller would
    // copy all of it.
    m_items = std::move(items);
    m_drawn = true;
    m_width = columnWidth();
    m_widgets = QList<QWidget *>(m_items.size(), nullptr);
    m_measured = QList<bool>(m_items.size(), false);
    m_heights.clear();
    m_heights.reserve(m_items.size());
    for (const Page::Item &item : std::as_const(m_items))
        m_heights.append(estimate(item));
    // Must come before the scroll value is put back: arrange() gives the column its new height,
    // and the bar cuts a value beyond its range to the maximum.
    arrange();
    verticalScrollBar()->setValue(scroll);
    if (verticalScrollBar()->value() != scroll) {
        // Not shown yet: the column's height reaches the scroll bar once it is.
        QPointer<QScrollBar> bar = verticalScrollBar();
        QTimer::singleShot(0, this, [bar, scroll] {
            if (bar)
                bar->setValue(scroll);
        });
    }
}

// The rectangle is in the column's coordinates, not the viewport's. For an item that has not come
// within reach its height is still the estimate, and the tops above it may still shift. An index
// out of range gives a null rectangle.
QRect PageView::itemRect(qsizetype index) const
{
    if (index < 0 || index >= m_tops.size())
        return QRect();
    return QRect(0, m_tops[index], m_width, m_heights[index]);
}

// isVisibleTo() also answers before the view itself is shown, so the first layout can already
// allow for the bar. The result is never negative, even for a viewport narrower than the gap.
int PageView::columnWidth() const
{
    // The bar takes room beside the column, not over it as an overlay would: the column then
    // ends a gap before it.
    const bool bar = verticalScrollBar()->isVisibleTo(this);
    return std::max(0, viewport()->width() - (bar ? barGap : 0));
}

void PageView::resizeEvent(QResizeEvent *event)
{
    // Called for the viewport's size, which the scroll bar's coming and going changes too.
    QScrollArea::resizeEvent(event);
    // With the width unchanged the heights still hold, but a taller viewport may bring more items
    // within reach.
    if (columnWidth() == m_width)
        return arrange();
    // Another width wraps the texts differently: every height is worked out again.
    m_width = columnWidth();
    // Widgets already made are kept; clearing their flag makes arrange() ask them for their height
    // at the new width.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        m_measured[i] = false;
        m_heights[i] = estimate(m_items.at(i));
    }
    arrange();
}

// Works in rounds: sum the heights into tops, size the column, build and measure what is within
// reach, and start again if a measured height differs from the one used. Only after the rounds are
// widgets moved, so they are not placed at passing positions.
void PageView::arrange()
{
    // Resizing the column can change the scroll bar's value or visibility, which calls back into
    // this method. The inner call returns at once, and the running round reads the bar afterwards.
    if (m_arranging)
        return;
    m_arranging = true;
    // Widgets are made for a few rows beyond either edge; scrolling makes the next ones before
    // they are painted.
    const int reach = 200;
    // Made widgets may turn out taller or shorter than their estimate, which moves the ones below;
    // a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        m_tops.resize(m_items.size());
        int y = 0;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            m_tops[i] = y;
            y += m_heights[i] + spacing;
        }
        // The sum ends with a gap after the last item, which is taken off. Heights of 20, 30 and
        // 40 give 90 plus two gaps.
        const int total = m_items.isEmpty() ? 0 : y - spacing;
        if (m_column->size() != QSize(m_width, total))
            m_column->resize(m_width, total);
        const int from = verticalScrollBar()->value() - reach;
        const int to = verticalScrollBar()->value() + viewport()->height() + reach;
        bool moved = false;
        // Finds the first top beyond `from` and steps back one, to the item that may reach across
        // the edge. With tops 0, 50 and 110 and `from` at 60 it finds index 2 and starts at 1.
        // Near the top of the page `from` is negative and the index is held at 0. The search needs
        // ascending tops, which the running sum gives.
        auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), from);
        qsizetype i = std::max<qsizetype>(0, (first - m_tops.cbegin()) - 1);
        for (; i < m_items.size() && m_tops[i] < to; ++i) {
            if (!m_widgets[i]) {
                m_widgets[i] = build(m_items.at(i));
                m_widgets[i]->setParent(m_column);
            }
            // Each widget is measured once per list and width. Wrapping widgets are asked for
            // their height at the column's width, the others for their size hint.
            if (!m_measured[i]) {
                QWidget *widget = m_widgets[i];
                const int height = widget->hasHeightForWidth() ? widget->heightForWidth(m_width) : widget->sizeHint().height();
                m_measured[i] = true;
                if (height != m_heights[i]) {
                    m_heights[i] = height;
                    moved = true;
                }
            }
        }
        if (!moved)
            break;
    }
    // Goes through all widgets made so far, not just those within reach, since a changed height
    // above moves them too.
    for (qsizetype i = 0; i < m_widgets.size(); ++i)
        if (QWidget *widget = m_widgets[i]) {
            const QRect place(0, m_tops[i], m_width, m_heights[i]);
            if (widget->geometry() != place)
                widget->setGeometry(place);
            // Setting a parent leaves a widget hidden, so it has to be shown explicitly; that
            // comes after the geometry, so it first appears in place.
            if (widget->isHidden())
                widget->show();
        }
    m_arranging = false;
}

// A wrong estimate costs another round in arrange() and shifts the scroll range a little; the
// measured height replaces it once the item is built. It must stay cheap, as it runs for items
// that may never be shown.
int PageView::estimate(const Page::Item &item) const
{
    if (const auto *row = std::get_if<Page::Row>(&item)) {
        // Title and subtitle, with the trailing texts beside them; other trailing controls are
        // measured once their widget is made. Characters of the average width stand for the
        // subtitle's own, so that no text is shaped for an item that is not shown.
        int trailing = 0;
        int trailingHeight = 0;
        const auto add = [&](const Page::Control &part) {
            if (const auto *text = std::get_if<Page::Text>(&part)) {
                trailing += int(text->text.size()) * m_metrics.fineCharWidth + 10;
                trailingHeight = std::max(trailingHeight, m_metrics.fineHeight);
            } else {
                trailing += 80;
                trailingHeight = std::max(trailingHeight, 30);
            }
        };
        std::for_each(row->trailing.cbegin(), row->trailing.cend(), add);
        std::for_each(row->beside.cbegin(), row->beside.cend(), add);
        int texts = m_metrics.titleHeight;
        if (!row->subtitle.isEmpty()) {
            // Wide trailing parts can make this negative; a subtitle then counts as two lines.
            const int column = m_width - trailing - 8;
            texts += 2 + (int(row->subtitle.size()) * m_metrics.fineCharWidth > column ? 2 : 1) * m_metrics.fineLineSpacing;
        }
        // If the title is 17 high and fine lines are 14 apart, a one-line subtitle gives 17 + 2 +
        // 14 = 33. A button beside it asks for 30, so 33 wins and the row is put at 45.
        return 12 + std::max(texts, trailingHeight);
    }
    if (std::holds_alternative<Page::Heading>(item))
        return m_metrics.headingHeight + 4;
    if (const auto *text = std::get_if<Page::Text>(&item))
        return QFontMetrics(textFont(*text)).height() + text->above;
    if (std::holds_alternative<Page::Divider>(item))
        return 3;
    // Groups, steps, cards and usage blocks depend too much on their content to be guessed; they
    // start at a flat height until measured.
    return 30;
}

// The effect is captured by value, because the item it came from may be replaced before the timer
// fires. With the view as context, the call is dropped if the view is gone by then.
void PageView::perform(const Page::Effect &effect)
{
    // After the click has returned: an effect may redraw the page (and delete the control), or
    // open a dialog whose event loop does.
    QTimer::singleShot(0, this, [this, effect] {
        if (onEffect)
            onEffect(effect);
    });
}

// The widget comes back without a parent; the caller must put it into a layout or a row that takes
// it.
QWidget *PageView::control(const Page::Control &control)
{
    if (const auto *text = std::get_if<Page::Text>(&control))
        return textLabel(*text, this);
    if (const auto *button = std::get_if<Page::Button>(&control)) {
        auto *push = button->style == Page::ButtonStyle::prominent ? new ProminentButton(buttonText(button->title))
                                                                   : new QPushButton(buttonText(button->title));
        push->setEnabled(button->enabled);
        push->setAutoDefault(false);
        if (button->style == Page::ButtonStyle::link) {
            push->setFlat(true);
            push->setCursor(Qt::PointingHandCursor);
            push->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
        }
        const Page::Effect effect = button->effect;
        connect(push, &QPushButton::clicked, this, [this, effect] { perform(effect); });
        return push;
    }
    // std::get throws if the variant holds something else, so a new kind of control needs its own
    // branch above.
    const auto &toggle = std::get<Page::Switch>(control);
    auto *box = new QCheckBox;
    box->setChecked(toggle.on);
    box->setAccessibleName(toggle.name);
    const Page::Effect effect = toggle.effect;
    const bool shown = toggle.on;
    connect(box, &QCheckBox::clicked, this, [this, box, effect, shown] {
        // The box shows the model, not the click: it goes back to the drawn value, and the
        // model's answer draws the page again if the value changed.
        {
            const QSignalBlocker blocker(box);
            box->setChecked(shown);
        }
        perform(effect);
    });
    return box;
}

// The caller lays out the returned button in place of the face.
QWidget *PageView::clickable(Row *face, const Page::Effect &effect)
{
    auto *button = new RowButton(face);
    connect(button, &QAbstractButton::clicked, this, [this, effect] { perform(effect); });
    return button;
}

// The result has no parent until arrange() puts it into the column. Its height may depend on the
// width, so nothing here fixes one for the whole item.
QWidget *PageView::build(const Page::Item &item)
{
    if (const auto *heading = std::get_if<Page::Heading>(&item))
        return new SectionTitle(heading->text);
    if (const auto *text = std::get_if<Page::Text>(&item))
        return textLabel(*text, this);
    if (std::holds_alternative<Page::Divider>(item)) {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    if (const auto *row = std::get_if<Page::Row>(&item)) {
        QList<QWidget *> trailing;
        for (const Page::Control &part : row->trailing)
            trailing.append(control(part));
        // Row is the widget class here, while Page::Row is the value it is made from.
        auto *face = new Row(row->title, row->subtitle, trailing);
        if (row->beside.isEmpty()) {
            if (!row->click)
                return face;
            return clickable(face, *row->click);
        }
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // The stretch gives the row all the width that the controls beside it leave over.
        line->addWidget(row->click ? clickable(face, *row->click) : face, 1);
        for (const Page::Control &part : row->beside)
            line->addWidget(control(part), 0, Qt::AlignVCenter);
        return holder;
    }
    if (const auto *group = std::get_if<Page::Group>(&item)) {
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(group->spacing);
        // A text in a group takes the width left over, so it wraps only at the column's edge.
        bool text = false;
        for (const Page::Control &part : group->controls) {
            text = text || std::holds_alternative<Page::Text>(part);
            line->addWidget(control(part), std::holds_alternative<Page::Text>(part) ? 1 : 0, Qt::AlignVCenter);
        }
        // Without a text nothing would take the spare width, and the layout would spread the
        // controls out; the stretch keeps them together at the left.
        if (!text)
            line->addStretch(1);
        return holder;
    }
    if (const auto *steps = std::get_if<Page::Steps>(&item)) {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(6);
        const QFont timeFont = systemFont(11, QFont::DemiBold);
        const QFont lineFont = systemFont(12);
        // The time sits on the line's first baseline.
        const int drop = std::max(0, QFontMetrics(lineFont).ascent() - QFontMetrics(timeFont).ascent());
        for (const Page::Steps::Step &step : steps->steps) {
            auto *line = new QHBoxLayout;
            line->setSpacing(10);
            QLabel *time = plainLabel(step.time, timeFont, false, holder);
            // A fixed width lets the lines of all steps start at the same x, whatever the time
            // text.
            time->setFixedWidth(40);
            time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            time->setContentsMargins(0, drop, 0, 0);
            WrappedLabel *text = wrapped(step.line, lineFont, false, this, holder);
            line->addWidget(time, 0, Qt::AlignTop);
            line->addWidget(text, 1, Qt::AlignTop);
            column->addLayout(line);
        }
        return holder;
    }
    if (const auto *card = std::get_if<Page::Card>(&item)) {
        auto *frame = new CardFrame;
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        column->addWidget(wrapped(card->headline, systemFont(12, QFont::DemiBold), false, this, frame));
        auto *text = new SelectableText(card->text, systemFont(12), frame);
        text->setObjectName(QStringLiteral("cardText"));
        column->addWidget(text);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        for (const Page::Control &part : card->buttons)
            buttons->addWidget(control(part), 0, Qt::AlignVCenter);
        buttons->addStretch(1);
        column->addLayout(buttons);
        return frame;
    }
    const auto &usage = std::get<Page::UsageBlock>(item);
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(wrapped(usage.title, systemFont(13), false, this, block), 1, Qt::AlignVCenter);
    top->addSpacing(8);
    // Collects the block's texts in reading order for its accessible name. The bar adds nothing,
    // as it has no text of its own.
    QStringList spoken{usage.title};
    if (usage.left) {
        top->addWidget(plainLabel(*usage.left, systemFont(12, QFont::DemiBold), false, block), 0, Qt::AlignVCenter);
        spoken.append(*usage.left);
    }
    column->addLayout(top);
    if (usage.bar) {
        auto *bar = new QProgressBar(block);
        bar->setRange(0, 10000);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // The range counts hundredths of a percent, so fractions still move the bar: 42.37 becomes
        // 4237, and 120 is clamped to 100 and becomes 10000.
        bar->setValue(int(std::lround(std::clamp(*usage.bar, 0.0, 100.0) * 100)));
        column->addWidget(bar);
    }
    for (const QString &line : usage.lines) {
        column->addWidget(wrapped(line, systemFont(11), true, this, block));
        spoken.append(line);
    }
    // A title "A", a share "40%" and one line "B" are read out as "A, 40%, B".
    block->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return block;
}
