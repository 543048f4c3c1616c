// The widget alerts: plain text only, answers named by the button clicked, the input alert's field.
#include "TestSupport.h"

#include "Platform/Alerts.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Once the modal window is up, `act` inspects it and closes it.
void whenShown(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

QAbstractButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestPlatformAlerts : public QObject {
    Q_OBJECT

private slots:
    void answerIsTheButtonClicked_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("click"); // empty: Escape
        QTest::addColumn<int>("expected");
        QTest::newRow("first") << QStringList{"Turn off", "Cancel"} << "Turn off" << 0;
        QTest::newRow("last") << QStringList{"Turn off", "Cancel"} << "Cancel" << 1;
        QTest::newRow("middle of three") << QStringList{"Save", "Let it write anew", "Cancel"} << "Let it write anew" << 1;
        QTest::newRow("escape") << QStringList{"Turn off", "Cancel"} << "" << 1;
        QTest::newRow("standard button") << QStringList() << "" << 0;
    }

    void answerIsTheButtonClicked()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, click);
        QFETCH(int, expected);
        QStringList formats;
        whenShown([&](QWidget *window) {
            for (QLabel *label : window->findChildren<QLabel *>()) {
                if (!label->text().isEmpty())
                    formats << label->text() + (label->textFormat() == Qt::PlainText ? " plain" : " rich");
            }
            if (click.isEmpty())
                QTest::keyClick(window, Qt::Key_Escape);
            else
                buttonNamed(window, click)->click();
        });
        WidgetAlerts alerts;
        const int answer = alerts.run({QStringLiteral("<b>Claude</b>?"), QStringLiteral("<i>then</i> & more"), buttons, true});
        QCOMPARE(answer, expected);
        formats.sort();
        QCOMPARE(formats, (QStringList{"<b>Claude</b>? plain", "<i>then</i> & more plain"}));
    }

    void inputAlert_data()
    {
        QTest::addColumn<QString>("click"); // empty: Escape
        QTest::addColumn<int>("expected");
        QTest::newRow("save") << "Save" << 0;
        QTest::newRow("rewrite") << "Let it write anew" << 1;
        QTest::newRow("escape") << "" << 2;
    }

    void inputAlert()
    {
        QFETCH(QString, click);
        QFETCH(int, expected);
        QSize fieldSize;
        bool wraps = false;
        bool focused = false;
        QString placeholder;
        QStringList plainLabels;
        whenShown([&](QWidget *window) {
            auto *field = window->findChild<QPlainTextEdit *>();
            fieldSize = field->size();
            wraps = field->lineWrapMode() == QPlainTextEdit::WidgetWidth
                && field->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            focused = field->hasFocus();
            placeholder = field->placeholderText();
            for (QLabel *label : window->findChildren<QLabel *>()) {
                if (label->textFormat() == Qt::PlainText)
                    plainLabels << label->text();
            }
            QTest::keyClicks(field, QStringLiteral(" and more"));
            if (click.isEmpty())
                QTest::keyClick(window, Qt::Key_Escape);
            else
                buttonNamed(window, click)->click();
        });
        WidgetAlerts alerts;
        Alerts::InputAlert alert;
        alert.message = QStringLiteral("Profile of <b>x</b>");
        alert.informativeText = QStringLiteral("Two or three sentences.");
        alert.text = QStringLiteral("Invoices");
        alert.placeholder = QStringLiteral("For example");
        alert.buttons = {QStringLiteral("Save"), QStringLiteral("Let it write anew"), QStringLiteral("Cancel")};
        const Alerts::InputAnswer answer = alerts.runInput(alert);
        QCOMPARE(answer.button, expected);
        QCOMPARE(answer.text, QStringLiteral("Invoices and more"));
        QCOMPARE(fieldSize, QSize(360, 84));
        QVERIFY(wraps);
        QVERIFY(focused);
        QCOMPARE(placeholder, QStringLiteral("For example"));
        plainLabels.sort();
        QCOMPARE(plainLabels, (QStringList{"Profile of <b>x</b>", "Two or three sentences."}));
    }

    // The one-line field: 300 × 24 px with its placeholder, focused; the answer names the button.
    void lineInputAlert()
    {
        QSize fieldSize;
        bool focused = false;
        QString placeholder;
        whenShown([&](QWidget *window) {
            auto *field = window->findChild<QLineEdit *>();
            QVERIFY(field);
            QVERIFY(!window->findChild<QPlainTextEdit *>());
            fieldSize = field->size();
            focused = field->hasFocus();
            placeholder = field->placeholderText();
            QTest::keyClicks(field, QStringLiteral("it hangs"));
            buttonNamed(window, QStringLiteral("Check with Claude Code"))->click();
        });
        WidgetAlerts alerts;
        Alerts::InputAlert alert;
        alert.message = QStringLiteral("Report a problem");
        alert.placeholder = QStringLiteral("What happened? (optional)");
        alert.field = Alerts::InputAlert::Field::line;
        alert.buttons = {QStringLiteral("Check it"), QStringLiteral("Check with Claude Code"), QStringLiteral("Cancel")};
        const Alerts::InputAnswer answer = alerts.runInput(alert);
        QCOMPARE(answer.button, 1);
        QCOMPARE(answer.text, QStringLiteral("it hangs"));
        QCOMPARE(fieldSize, QSize(300, 24));
        QVERIFY(focused);
        QCOMPARE(placeholder, QStringLiteral("What happened? (optional)"));
    }
};

WENDRALOFT_TEST_MAIN(TestPlatformAlerts)
#include "tst_platform_alerts.moc"
