#include "Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace {

std::shared_ptr<Alerts> &slot()
{
    static std::shared_ptr<Alerts> alerts = std::make_shared<WidgetAlerts>();
    return alerts;
}

QDialogButtonBox::ButtonRole roleFor(int index, int count)
{
    if (index == 0)
        return QDialogButtonBox::AcceptRole;
    if (index == count - 1)
        return QDialogButtonBox::RejectRole;
    return QDialogButtonBox::ActionRole;
}

void bringForward(QWidget *widget)
{
    widget->raise();
    widget->activateWindow();
}

} // namespace

Alerts &Alerts::current()
{
    return *slot();
}

void Alerts::setCurrentForTesting(std::shared_ptr<Alerts> alerts)
{
    slot() = alerts ? std::move(alerts) : std::make_shared<WidgetAlerts>();
}

int WidgetAlerts::run(const Alert &alert)
{
    QMessageBox box(alert.parent);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    // After both texts: the informative label exists only once its text is set.
    box.setTextFormat(Qt::PlainText);
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);

    QList<QAbstractButton *> buttons;
    const int count = int(alert.buttons.size());
    for (int index = 0; index < count; ++index) {
        QPushButton *button = box.addButton(alert.buttons.at(index),
                                            QMessageBox::ButtonRole(roleFor(index, count)));
        buttons << button;
    }
    if (count == 0) {
        buttons << box.addButton(QMessageBox::Ok);
    }
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.setEscapeButton(buttons.last());
    if (alert.activate)
        bringForward(&box);
    box.exec();
    const int answer = int(buttons.indexOf(box.clickedButton()));
    return answer >= 0 ? answer : int(buttons.size()) - 1;
}

Alerts::InputAnswer WidgetAlerts::runInput(const InputAlert &alert)
{
    QDialog dialog(alert.parent);
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    auto *layout = new QVBoxLayout(&dialog);

    auto *message = new QLabel(alert.message, &dialog);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);

    auto *informative = new QLabel(alert.informativeText, &dialog);
    informative->setObjectName(QStringLiteral("informative"));
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    layout->addWidget(informative);

    QWidget *field = nullptr;
    std::function<QString()> typed;
    if (alert.field == InputAlert::Field::line) {
        auto *line = new QLineEdit(&dialog);
        line->setFixedSize(300, 24);
        line->setText(alert.text);
        line->setPlaceholderText(alert.placeholder);
        typed = [line] { return line->text(); };
        field = line;
    } else {
        auto *text = new QPlainTextEdit(&dialog);
        text->setFixedSize(360, 84);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setTabChangesFocus(true);
        text->setPlainText(alert.text);
        text->moveCursor(QTextCursor::End);
        text->setPlaceholderText(alert.placeholder);
        typed = [text] { return text->toPlainText(); };
        field = text;
    }
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);

    auto *box = new QDialogButtonBox(&dialog);
    QList<QAbstractButton *> buttons;
    const int count = int(alert.buttons.size());
    for (int index = 0; index < count; ++index)
        buttons << box->addButton(alert.buttons.at(index), roleFor(index, count));
    layout->addWidget(box);

    QAbstractButton *clicked = nullptr;
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton *button) {
        clicked = button;
        dialog.done(QDialog::Accepted);
    });

    if (alert.activate) {
        // The desktop may refuse the focus; the dialog then simply opens behind. Modal before it
        // shows: exec() cannot make a visible window modal.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        bringForward(&dialog);
    }
    field->setFocus(Qt::OtherFocusReason);
    dialog.exec();

    InputAnswer answer;
    answer.text = typed();
    answer.button = clicked ? int(buttons.indexOf(clicked)) : count - 1;
    return answer;
}
