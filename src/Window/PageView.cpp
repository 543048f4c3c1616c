#include "Window/PageView.h"

#include "Support/ViewStyle.h"
#include "Window/RowViews.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using ViewStyle::secondaryLabelColor;
using ViewStyle::systemFont;

namespace {

QString buttonText(const QString &title)
{
    QString text = title;
    text.replace(u'&', QStringLiteral("&&"));
    return text;
}

QFont textFont(const Page::Text &text) { return systemFont(text.size, text.semibold ? QFont::DemiBold : QFont::Normal); }

QLabel *textLabel(const Page::Text &text, QWidget *parent)
{
    QLabel *label = plainLabel(text.text, textFont(text), text.secondary, parent);
    label->setWordWrap(true);
    label->setContentsMargins(0, text.above, 0, 0);
    return label;
}

} // namespace

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = secondaryLabelColor(this);
    ground.setAlphaF(ground.alphaF() * 0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

PageView::PageView(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("pageColumn"));
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_layout->addStretch(1);
    setWidget(m_column);
}

void PageView::setItems(const Page::Items &items)
{
    if (m_drawn && items == m_items)
        return;
    const int scroll = verticalScrollBar()->value();
    for (QWidget *widget : std::as_const(m_widgets)) {
        m_layout->removeWidget(widget);
        delete widget;
    }
    m_widgets.clear();
    m_items = items;
    m_drawn = true;
    for (const Page::Item &item : items) {
        QWidget *widget = build(item);
        m_layout->insertWidget(m_layout->count() - 1, widget);
        m_widgets.append(widget);
    }
    // The column gets its new height once its layout runs; the old position is put back then.
    m_layout->activate();
    verticalScrollBar()->setValue(scroll);
    if (verticalScrollBar()->value() != scroll) {
        QPointer<QScrollBar> bar = verticalScrollBar();
        QTimer::singleShot(0, this, [bar, scroll] {
            if (bar)
                bar->setValue(scroll);
        });
    }
}

void PageView::perform(const Page::Effect &effect)
{
    if (onEffect)
        onEffect(effect);
}

QWidget *PageView::control(const Page::Control &control)
{
    if (const auto *text = std::get_if<Page::Text>(&control))
        return textLabel(*text, nullptr);
    if (const auto *button = std::get_if<Page::Button>(&control)) {
        auto *push = new QPushButton(buttonText(button->title));
        push->setEnabled(button->enabled);
        push->setAutoDefault(false);
        if (button->style == Page::ButtonStyle::link) {
            push->setFlat(true);
            push->setCursor(Qt::PointingHandCursor);
            QPalette palette = push->palette();
            palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
            push->setPalette(palette);
        } else if (button->style == Page::ButtonStyle::prominent) {
            push->setDefault(true);
        }
        const Page::Effect effect = button->effect;
        connect(push, &QPushButton::clicked, this, [this, effect] { perform(effect); });
        return push;
    }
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

QWidget *PageView::build(const Page::Item &item)
{
    if (const auto *heading = std::get_if<Page::Heading>(&item))
        return new SectionTitle(heading->text);
    if (const auto *text = std::get_if<Page::Text>(&item))
        return textLabel(*text, nullptr);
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
        auto *face = new Row(row->title, row->subtitle, trailing);
        if (!row->click && row->beside.isEmpty())
            return face;
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        if (row->click) {
            auto *button = new RowButton(face);
            const Page::Effect effect = *row->click;
            connect(button, &QAbstractButton::clicked, this, [this, effect] { perform(effect); });
            line->addWidget(button, 1);
        } else {
            line->addWidget(face, 1);
        }
        for (const Page::Control &part : row->beside)
            line->addWidget(control(part), 0, Qt::AlignVCenter);
        return holder;
    }
    if (const auto *group = std::get_if<Page::Group>(&item)) {
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(group->spacing);
        for (const Page::Control &part : group->controls)
            line->addWidget(control(part), 0, Qt::AlignVCenter);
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
            time->setFixedWidth(40);
            time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            time->setContentsMargins(0, drop, 0, 0);
            QLabel *text = plainLabel(step.line, lineFont, false, holder);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
        column->addWidget(plainLabel(card->headline, systemFont(12, QFont::DemiBold), false, frame));
        QLabel *text = plainLabel(card->text, systemFont(12), false, frame);
        text->setObjectName(QStringLiteral("cardText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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
    QLabel *title = plainLabel(usage.title, systemFont(13), false, block);
    top->addWidget(title, 0, Qt::AlignVCenter);
    top->addSpacing(8);
    top->addStretch(1);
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
        bar->setValue(int(std::lround(std::clamp(*usage.bar, 0.0, 100.0) * 100)));
        column->addWidget(bar);
    }
    for (const QString &line : usage.lines) {
        column->addWidget(plainLabel(line, systemFont(11), true, block));
        spoken.append(line);
    }
    block->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return block;
}
