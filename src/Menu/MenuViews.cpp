#include "MenuViews.h"

#include "Runtime/Copy.h"
#include "Support/GraphemeText.h"
#include "Runtime/StatusReader.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTextLayout>
#include <QTimer>
#include <QWidgetAction>
#include <cmath>

namespace MenuViews {

QFont menuFont(int pixelSize)
{
    QFont font = QApplication::font("QMenu");
    font.setPixelSize(pixelSize);
    return font;
}

QColor labelColor(const QWidget *widget) { return widget->palette().color(QPalette::WindowText); }

QColor selectedTextColor(const QWidget *widget) { return widget->palette().color(QPalette::HighlightedText); }

QColor selectedBackgroundColor(const QWidget *widget) { return widget->palette().color(QPalette::Highlight); }

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Marked as rich text so the escaped form is read back literally, spaces and line breaks kept.
    // A rich tooltip wraps to a narrow block even for a few words, so a short text is kept on one
    // line; only a long one may wrap, to stay on the screen.
    const bool oneLine = text.size() <= maxOneLineToolTip;
    return (oneLine ? QStringLiteral("<p style='white-space:pre'>") : QStringLiteral("<p style='white-space:pre-wrap'>"))
        + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString actionText(const QString &text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    out.replace(u'\t', u' ');
    return out;
}

QString cutSubtitle(const QString &subtitle)
{
    if (GraphemeText::count(subtitle) >= 71)
        return GraphemeText::prefix(subtitle, 69) + QStringLiteral("…");
    return subtitle;
}

QKeySequence keySequence(const std::optional<QString> &key)
{
    if (!key || key->isEmpty())
        return QKeySequence();
    return QKeySequence(QStringLiteral("Ctrl+") + *key);
}

int trailingEdge()
{
    // The key column is as wide as the widest key a row may carry; the font is the application's,
    // fixed for its life.
    static const int edge = [] {
        const QFontMetrics metrics(menuFont(13));
        const QString widest = keySequence(QStringLiteral("W")).toString(QKeySequence::NativeText);
        return menuWidth - 14 - (metrics.horizontalAdvance(widest) + 4) - 8;
    }();
    return edge;
}

void paintHighlight(QPainter &painter, const QRect &row, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(row).adjusted(5, 0, -5, 0), 4, 4);
    painter.fillPath(path, color);
    painter.restore();
}

namespace {

class MenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item || !(item->state & State_Selected) || !(item->state & State_Enabled)
            || item->menuItemType == QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Our bar, then the item drawn as unselected in the highlighted text's colour.
        paintHighlight(*painter, item->rect, item->palette.color(QPalette::Highlight));
        QStyleOptionMenuItem plain(*item);
        plain.state &= ~State_Selected;
        const QColor text = item->palette.color(QPalette::HighlightedText);
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            plain.palette.setColor(role, text);
        QProxyStyle::drawControl(element, &plain, painter, widget);
    }
};

} // namespace

qint64 textAdvance(const QFont &font, const QString &text)
{
    // A point size turns into pixels by the screen's resolution, and a text with variants is
    // measured apart by the metrics: both are measured each time.
    const bool keyed = font.pixelSize() > 0 && !text.contains(textVariants);
    static QHash<std::pair<QFont, QString>, qint64> measured;
    if (keyed) {
        if (const auto it = measured.constFind({font, text}); it != measured.constEnd())
            return *it;
    }
    const qint64 advance = qRound64(QFontMetricsF(font).horizontalAdvance(text) * 64);
    if (keyed) {
        // Far more than one menu and window hold; a long-running app sees new texts every day.
        if (measured.size() >= 4096)
            measured.clear();
        measured.insert({font, text}, advance);
    }
    return advance;
}

QStyle *menuStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new MenuStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace MenuViews

using namespace MenuViews;

// ---- ElidedLabel

namespace {

// A label's text is its accessible name, given when assistive technology asks for it. Setting the
// name on every label instead makes Qt build and cache an accessible object per label at once,
// and the menu makes its labels anew at every open.
class ElidedLabelAccessible : public QAccessibleWidget {
public:
    explicit ElidedLabelAccessible(ElidedLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const ElidedLabel *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *elidedLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(ElidedLabel::staticMetaObject.className()) && object && object->isWidgetType())
        return new ElidedLabelAccessible(static_cast<ElidedLabel *>(object));
    return nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(const QString &text, const QFont &font, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    static const bool accessible = (QAccessible::installFactory(elidedLabelAccessible), true);
    Q_UNUSED(accessible);
    setFont(font);
    m_color = labelColor(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

qint64 ElidedLabel::advance() const
{
    if (m_advance < 0)
        m_advance = textAdvance(font(), m_text);
    return m_advance;
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_advance = -1;
    QWidget::changeEvent(event);
}

QString ElidedLabel::shownText() const
{
    // A text that fits is drawn whole, as the metrics would give it back.
    if (!m_text.contains(textVariants) && advance() <= qint64(width()) * 64)
        return m_text;
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

int ElidedLabel::intrinsicWidth() const
{
    if (m_text.contains(textVariants))
        return fontMetrics().horizontalAdvance(m_text);
    return wholePixels(advance());
}

QSize ElidedLabel::sizeHint() const { return QSize(intrinsicWidth(), fontMetrics().height()); }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shownText());
}

// ---- MenuHeader

namespace {

inline constexpr int messageWidth = 328;
// Far more than 328 × 1000 pixels can show at 12 pixels; what lies beyond is never laid out.
inline constexpr qsizetype messageScan = 16384;

// `text` cut to the lines that fit 328 × `bound`, the last of them ended by "…"; the text
// itself when it fits. `fewer` gives up that many more lines, for a label that wraps a little
// differently from this layout.
QString fittedMessage(const QString &text, const QFont &font, int bound, int fewer)
{
    QString scanned = text.left(messageScan);
    if (scanned.size() < text.size() && scanned.back().isHighSurrogate())
        scanned.chop(1);
    const bool cut = scanned.size() < text.size();
    scanned.replace(u'\n', QChar::LineSeparator);

    QTextLayout layout(scanned, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QTextLine> lines;
    bool overflow = false;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(messageWidth);
        if (y + line.height() > bound) {
            overflow = true;
            break;
        }
        y += line.height();
        lines.append(line);
    }
    layout.endLayout();
    if (!overflow && !cut && fewer == 0)
        return text;

    // The kept lines as laid out here, each ended by a hard break, so that the label shows the
    // same lines even where it would not break (a word longer than the width).
    const qsizetype kept = std::max<qsizetype>(1, lines.size() - fewer);
    QStringList shown;
    for (qsizetype i = 0; i + 1 < kept; ++i) {
        QString part = scanned.mid(lines.at(i).textStart(), lines.at(i).textLength());
        part.remove(QChar::LineSeparator);
        shown.append(part.trimmed());
    }
    const int lastStart = lines.isEmpty() ? 0 : lines.at(kept - 1).textStart();
    QString rest = scanned.mid(lastStart);
    rest.replace(QChar::LineSeparator, u' ');

    const QFontMetrics metrics(font);
    const QString ellipsis(QChar(0x2026));
    QString last = metrics.elidedText(rest, Qt::ElideRight, messageWidth);
    if (last == rest) {
        // The rest fits on the line, yet more follows: make room for the mark.
        last = metrics.elidedText(rest, Qt::ElideRight, messageWidth - metrics.horizontalAdvance(ellipsis));
        if (last == rest)
            last += ellipsis;
    }
    shown.append(last);
    return shown.join(u'\n');
}

} // namespace


std::pair<QString, std::optional<QString>> MenuHeader::texts(const Snapshot &snapshot, bool settingUp)
{
    if (settingUp)
        return {Copy::text(Copy::Key::settingUp), Copy::text(Copy::Key::settingUpBody)};
    return {snapshot.headline(), snapshot.message()};
}

int MenuHeader::messageBoundFor(int available, int others)
{
    // The header without a message line is 38 high; one line of the message always shows.
    return std::clamp(available - others - 38, 16, maxMessageBound);
}

MenuHeader::MenuHeader(const Snapshot &snapshot, bool settingUp, int messageBound, QWidget *parent)
    : QWidget(parent)
{
    const auto [headline, message] = texts(snapshot, settingUp);
    m_headline = new ElidedLabel(headline, systemFont(14, QFont::DemiBold), this);
    m_headline->setColor(labelColor(this));

    int height = 36;
    if (message) {
        m_message = new QLabel(this);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_message->setFont(systemFont(12));
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::WindowText, secondaryLabelColor(this));
        m_message->setPalette(palette);
        // Measured within 328 × the bound: a longer message is cut with "…" at the bound, so the
        // header never grows past the bound and 38 pixels.
        int m = 0;
        for (int fewer = 0;; ++fewer) {
            m_message->setText(fittedMessage(*message, m_message->font(), messageBound, fewer));
            m = m_message->heightForWidth(messageWidth);
            if (m <= messageBound || fewer > 8)
                break;
        }
        m = std::min(m, messageBound);
        height = std::max(m, 16) + 38;
    }
    setFixedSize(menuWidth, height);
    // Origin at the top, so the headline's 27 from the top edge in the design becomes y = 7.
    m_headline->setGeometry(20, 7, 328, 20);
    if (m_message)
        m_message->setGeometry(20, 28, 328, height - 37);

    setAccessibleName(message ? headline + QStringLiteral(". ") + *message : headline);
}

QString MenuHeader::headline() const { return m_headline->text(); }

std::optional<QString> MenuHeader::message() const
{
    return m_message ? std::optional<QString>(m_message->text()) : std::nullopt;
}

// ---- MenuPairView

MenuPairView::MenuPairView(const QString &name, const QString &state, QWidget *parent)
    : QWidget(parent)
{
    m_name = new ElidedLabel(name, menuFont(13), this);
    m_name->setColor(labelColor(this));
    m_state = new ElidedLabel(state, menuFont(13), this);
    m_state->setColor(secondaryLabelColor(this));
    m_state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMinimumWidth(menuWidth);
    setFixedHeight(24);
    resize(menuWidth, 24);
    setAccessibleName(name + QStringLiteral(", ") + state);
    setToolTip(MenuViews::toolTip(name + QStringLiteral(" — ") + state));
    layoutFields();
}

QSize MenuPairView::sizeHint() const { return QSize(menuWidth, 24); }

void MenuPairView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFields();
}

void MenuPairView::layoutFields()
{
    // The state ends where the other rows' details do, 8 pixels after the name.
    const int edge = trailingEdge();
    const int w = std::min(m_state->intrinsicWidth() + 4, maxDetailWidth);
    m_name->setGeometry(titleInset, 3, std::max(edge - w - 8 - titleInset, 0), 18);
    m_state->setGeometry(edge - w, 3, w, 18);
}

// ---- RowTitle

RowTitle RowTitle::of(const MenuEntry &entry)
{
    RowTitle title;
    title.title = entry.title;
    title.detail = entry.detail;
    if (entry.subtitle && !entry.subtitle->isEmpty())
        title.subtitle = cutSubtitle(*entry.subtitle);
    return title;
}

// ---- MenuRowWidget

MenuRowWidget::MenuRowWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

QMenu *MenuRowWidget::enclosingMenu() const { return qobject_cast<QMenu *>(parentWidget()); }

bool MenuRowWidget::isHighlighted() const
{
    if (underMouse())
        return true;
    const QMenu *menu = enclosingMenu();
    if (!menu)
        return false;
    const auto *action = qobject_cast<QWidgetAction *>(menu->activeAction());
    return action && action->defaultWidget() == this;
}

void MenuRowWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard selection moves without touching the row; repaint when it does.
    if (QMenu *menu = enclosingMenu(); menu && !m_watchingMenu) {
        m_watchingMenu = true;
        connect(menu, &QMenu::hovered, this, [this] { update(); });
    }
}

bool MenuRowWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::Leave:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MenuRowWidget::paintEvent(QPaintEvent *)
{
    const bool highlighted = isActionable() && isHighlighted();
    // The labels paint after the row in the same pass, so they take these colours at once.
    applyColors(highlighted);
    if (!highlighted)
        return;
    QPainter painter(this);
    paintHighlight(painter, rect(), selectedBackgroundColor(this));
}

void MenuRowWidget::close(std::function<void()> callback)
{
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->hide();
    }
    QTimer::singleShot(0, qApp, [callback = std::move(callback)] {
        if (callback)
            callback();
    });
}

// ---- SectionTitleView

SectionTitleView::SectionTitleView(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    m_title = new ElidedLabel(title, systemFont(11, QFont::DemiBold), this);
    m_title->setColor(secondaryLabelColor(this));
    setMinimumWidth(menuWidth);
    setFixedHeight(22);
    resize(menuWidth, 22);
    setAccessibleName(title);
    layoutFields();
}

QSize SectionTitleView::sizeHint() const { return QSize(menuWidth, 22); }

void SectionTitleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFields();
}

void SectionTitleView::layoutFields()
{
    m_title->setGeometry(titleInset, 5, std::max(width() - titleInset - 14, 0), 15);
}

// ---- TitleRowView

TitleRowView::TitleRowView(const MenuEntry &entry, std::function<void()> onTrigger, QWidget *parent)
    : MenuRowWidget(parent)
    , m_checked(entry.checked.value_or(false))
    , m_onTrigger(std::move(onTrigger))
{
    const RowTitle title = RowTitle::of(entry);
    m_title = new ElidedLabel(title.title, menuFont(13), this);
    if (title.detail) {
        m_detail = new ElidedLabel(*title.detail, menuFont(13), this);
        m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (const QKeySequence key = keySequence(entry.key); !key.isEmpty()) {
        m_key = new ElidedLabel(key.toString(QKeySequence::NativeText), menuFont(13), this);
        m_key->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (title.subtitle)
        m_subtitle = new ElidedLabel(*title.subtitle, systemFont(11), this);
    // Kept enabled as a widget, so that a click on a row without action ends here and never reaches
    // the menu; it only looks disabled. One line is as high as a name-and-value row beside it.
    const int height = m_subtitle ? 40 : 24;
    setMinimumWidth(menuWidth);
    setFixedHeight(height);
    resize(menuWidth, height);
    QString name = title.title;
    if (title.detail && !title.detail->isEmpty())
        name += QStringLiteral(", ") + *title.detail;
    if (title.subtitle)
        name += QStringLiteral(", ") + *title.subtitle;
    setAccessibleName(name);
    layoutFields();
}

QSize TitleRowView::sizeHint() const { return QSize(menuWidth, height()); }

QRect TitleRowView::checkMarkRect() const { return QRect(11, 6, 12, 12); }

void TitleRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFields();
}

void TitleRowView::layoutFields()
{
    const int lineY = 3;
    const int lineHeight = 18;
    const int edge = trailingEdge();
    // The key sits in its own column at the right edge, after the details' edge.
    int right = width() - 14;
    if (m_key) {
        const int keyWidth = m_key->intrinsicWidth() + 4;
        m_key->setGeometry(right - keyWidth, lineY, keyWidth, lineHeight);
        right = right - keyWidth - 8;
    }
    // The detail ends at the shared edge like a right tab stop.
    if (m_detail) {
        const int end = std::min(edge, right);
        const int detailWidth = std::min(m_detail->intrinsicWidth() + 4, maxDetailWidth);
        m_detail->setGeometry(end - detailWidth, lineY, detailWidth, lineHeight);
        right = end - detailWidth - 8;
    }
    m_title->setGeometry(titleInset, lineY, std::max(right - titleInset, 0), lineHeight);
    if (m_subtitle)
        m_subtitle->setGeometry(titleInset, 21, std::max(edge - titleInset, 0), 15);
}

void TitleRowView::applyColors(bool highlighted)
{
    const bool on = highlighted && isActionable();
    QColor title = on ? selectedTextColor(this) : labelColor(this);
    if (!isActionable())
        title = palette().color(QPalette::Disabled, QPalette::WindowText);
    m_title->setColor(title);
    QColor secondary = on ? selectedTextColor(this) : secondaryLabelColor(this);
    if (on)
        secondary.setAlphaF(0.85f);
    for (ElidedLabel *field : {m_detail, m_key, m_subtitle}) {
        if (field)
            field->setColor(secondary);
    }
}

void TitleRowView::paintEvent(QPaintEvent *event)
{
    MenuRowWidget::paintEvent(event);
    if (!m_checked)
        return;
    // A tick in the title's colour, so it follows the highlight and the disabled look.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_title->color(), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QRectF box(checkMarkRect());
    QPainterPath tick;
    tick.moveTo(box.left() + 1.5, box.top() + box.height() * 0.55);
    tick.lineTo(box.left() + box.width() * 0.4, box.bottom() - 1.5);
    tick.lineTo(box.right() - 1, box.top() + 1.5);
    painter.drawPath(tick);
}

void TitleRowView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void TitleRowView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_onTrigger && rect().contains(event->position().toPoint()))
        close(m_onTrigger);
}
