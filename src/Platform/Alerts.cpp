#include "Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

// Made on first use and returned by reference, so that `setCurrentForTesting` can replace the
// pointer itself. A reference got from `current` does not keep the object alive across such a
// replacement.
std::shared_ptr<Alerts> &slot()
{
    static std::shared_ptr<Alerts> alerts = std::make_shared<WidgetAlerts>();
    return alerts;
}

Alerts::Owner *innermost = nullptr;

// Three buttons become accept, action and reject. A single button is both first and last; the
// first test wins, so it accepts.
QDialogButtonBox::ButtonRole roleFor(int index, int count)
{
    if (index == 0)
        return QDialogButtonBox::AcceptRole;
    if (index == count - 1)
        return QDialogButtonBox::RejectRole;
    return QDialogButtonBox::ActionRole;
}

QLabel *textLabel(const QString &text, QWidget *owner)
{
    auto *label = new QLabel(text, owner);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

int widestLine(const QString &text, const QFontMetrics &metrics)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// One alert's dialog: the message in bold, the informative text, an optional field, the buttons.
struct Form {
    QDialog dialog;
    QVBoxLayout *layout;
    QLabel *message;
    QLabel *informative;
    QWidget *field = nullptr;
    QList<QAbstractButton *> buttons;
    QAbstractButton *clicked = nullptr;

    Form(QWidget *parent, const QString &messageText, const QString &informativeText)
        : dialog(parent), layout(new QVBoxLayout(&dialog))
    {
        dialog.setWindowTitle(QApplication::applicationDisplayName());
        layout->setContentsMargins(20, 18, 20, 16);
        layout->setSpacing(10);
        message = textLabel(messageText, &dialog);
        message->setObjectName(QStringLiteral("message"));
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        layout->addWidget(message);
        informative = textLabel(informativeText, &dialog);
        informative->setObjectName(QStringLiteral("informative"));
        informative->setVisible(!informativeText.isEmpty());
        layout->addWidget(informative);
    }

    void addField(QWidget *view)
    {
        field = view;
        field->setObjectName(QStringLiteral("field"));
        layout->addWidget(field, 0, Qt::AlignLeft);
    }

    void addButtons(const QStringList &titles)
    {
        auto *box = new QDialogButtonBox(&dialog);
        const int count = int(titles.size());
        for (int index = 0; index < count; ++index)
            buttons << box->addButton(titles.at(index), roleFor(index, count));
        if (count == 0)
            buttons << box->addButton(QDialogButtonBox::Ok);
        for (QAbstractButton *button : buttons) {
            // Some styles give standard buttons a stock icon and others none: none anywhere.
            button->setIcon(QIcon());
        }
        if (auto *first = qobject_cast<QPushButton *>(buttons.first()))
            first->setDefault(true);
        layout->addSpacing(4);
        layout->addWidget(box);
        QObject::connect(box, &QDialogButtonBox::clicked, &dialog, [this](QAbstractButton *button) {
            clicked = button;
            dialog.done(QDialog::Accepted);
        });
    }

    // As wide as the longest line wants, within the bounds and the screen, and as high as the
    // wrapped texts then need.
    void fit()
    {
        dialog.ensurePolished();
        const QMargins margins = layout->contentsMargins();
        int wanted = std::max(widestLine(message->text(), message->fontMetrics()),
                              widestLine(informative->text(), informative->fontMetrics()));
        for (QWidget *other : dialog.findChildren<QDialogButtonBox *>())
            wanted = std::max(wanted, other->sizeHint().width());
        if (field)
            wanted = std::max(wanted, field->width());
        const QRect area = screenArea();
        int bound = WidgetAlerts::maximumWidth;
        if (area.isValid())
            bound = std::min(bound, area.width() - 40);
        const int width = std::clamp(wanted + margins.left() + margins.right(), WidgetAlerts::minimumWidth,
                                     std::max(bound, WidgetAlerts::minimumWidth));
        layout->activate();
        dialog.setFixedSize(width, layout->totalHeightForWidth(width));
    }

    QRect screenArea() const
    {
        const QWidget *parent = dialog.parentWidget();
        const QScreen *screen = parent ? parent->screen() : QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }

    // Centred over its window, else on the screen, and kept on the screen. The position is the
    // frame's, whose size the desktop tells only once the dialog shows: it is taken to be that
    // of the window below, or of any window shown.
    void place()
    {
        const QWidget *parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
        const QWidget *framed = parent;
        for (const QWidget *other : QApplication::topLevelWidgets()) {
            if (!framed && other != &dialog && other->isVisible() && other->frameGeometry() != other->geometry())
                framed = other;
        }
        QSize outer = dialog.size();
        if (framed)
            outer += framed->frameGeometry().size() - framed->geometry().size();
        const QRect area = screenArea();
        const QRect over = parent ? parent->frameGeometry() : area;
        if (!over.isValid())
            return;
        QPoint topLeft = over.center() - QPoint(outer.width() / 2, outer.height() / 2);
        if (area.isValid()) {
            topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
            topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        }
        dialog.move(topLeft);
    }

    // Runs the dialog modally; the index of the button clicked, or the last one's for Escape and
    // the close button.
    int exec(bool activate)
    {
        fit();
        place();
        // Modal before it shows: exec() cannot make a visible window modal.
        dialog.setWindowModality(Qt::ApplicationModal);
        if (activate) {
            // The desktop may refuse the focus; the dialog then simply opens behind.
            dialog.show();
            dialog.raise();
            dialog.activateWindow();
        }
        if (field)
            field->setFocus(Qt::OtherFocusReason);
        dialog.exec();
        const int index = clicked ? int(buttons.indexOf(clicked)) : -1;
        return index >= 0 ? index : int(buttons.size()) - 1;
    }
};

} // namespace

Alerts::Owner::Owner(QWidget *window) : m_window(window), m_outer(innermost)
{
    innermost = this;
}

Alerts::Owner::~Owner()
{
    innermost = m_outer;
}

QWidget *Alerts::windowFor(QWidget *parent)
{
    if (parent)
        return parent;
    for (const Owner *owner = innermost; owner; owner = owner->m_outer) {
        if (owner->m_window && owner->m_window->isVisible())
            return owner->m_window;
    }
    return nullptr;
}

Alerts &Alerts::current()
{
    return *slot();
}

void Alerts::setCurrentForTesting(std::shared_ptr<Alerts> alerts)
{
    // A null pointer brings back the widget version, so the slot is never empty and `current` can
    // dereference it.
    slot() = alerts ? std::move(alerts) : std::make_shared<WidgetAlerts>();
}

int WidgetAlerts::run(const Alert &alert)
{
    Form form(windowFor(alert.parent), alert.message, alert.informativeText);
    form.addButtons(alert.buttons);
    return form.exec(alert.activate);
}

Alerts::InputAnswer WidgetAlerts::runInput(const InputAlert &alert)
{
    Form form(windowFor(alert.parent), alert.message, alert.informativeText);
    std::function<QString()> typed;
    if (alert.field == InputAlert::Field::line) {
        auto *line = new QLineEdit(&form.dialog);
        line->setFixedSize(300, 24);
        line->setText(alert.text);
        line->setPlaceholderText(alert.placeholder);
        typed = [line] { return line->text(); };
        form.addField(line);
    } else {
        auto *text = new QPlainTextEdit(&form.dialog);
        text->setFixedSize(360, 84);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setTabChangesFocus(true);
        text->setPlainText(alert.text);
        text->moveCursor(QTextCursor::End);
        text->setPlaceholderText(alert.placeholder);
        typed = [text] { return text->toPlainText(); };
        form.addField(text);
    }
    form.addButtons(alert.buttons);
    InputAnswer answer;
    answer.button = form.exec(alert.activate);
    answer.text = typed();
    return answer;
}
