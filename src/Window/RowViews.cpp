#include "Window/RowViews.h"

#include "Menu/MenuViews.h"
#include "Support/ViewStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using ViewStyle::secondaryLabelColor;
using ViewStyle::systemFont;

QLabel *plainLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryLabelColor(label));
        label->setPalette(palette);
    }
    return label;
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
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = plainLabel(subtitle, systemFont(11), true, this);
        m_subtitle->setWordWrap(true);
        m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_subtitle->setMaximumHeight(2 * m_subtitle->fontMetrics().lineSpacing());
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

RowButton::RowButton(Row *row, QWidget *parent) : QAbstractButton(parent), m_row(row)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setParent(this);
    layout->addWidget(row);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : row->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    tint.setAlphaF(isDown() ? 0.12f : 0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(rect(), 6, 6);
}
