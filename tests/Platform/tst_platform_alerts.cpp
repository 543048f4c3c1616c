// The widget alerts: plain text only, answers named by the button clicked, the input alert's field,
// their width, buttons without icons, and where they sit.
#include "TestSupport.h"

#include "Platform/Alerts.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <optional>

namespace {

// Once the modal window is up, `act` inspects it and closes it.
void whenShown(std::function<void(QWidget *)> act)
{
    // The alert calls under test return their answer directly, so the code that closes the window
    // has to be scheduled before them. The timer then ticks inside the alert's own event loop,
    // every 10 ms, until the window is up.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before act runs: clicks and key events can let further events through, and a
        // second tick would act on the same window twice. Deletion is deferred because the timer
        // is still inside its own signal, and the lambda holding act lives as long as the
        // connection.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Matches the whole text exactly and gives null when nothing fits. Callers click the result
// without looking, so the text they pass must be on a button of that window.
QAbstractButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The centre of a top-level window on the screen.
QPoint centreOf(const QWidget *window)
{
    return window->frameGeometry().center();
}

// Not the screen's centre: an alert over it is told from one centred on the screen.
struct OffCentreWindow {
    QWidget window;
    OffCentreWindow()
    {
        // Puts the window in the lower right corner. On a free area of 1920 × 1080 at the origin,
        // right() is 1919 and bottom() is 1079, so it starts at 1479,759 and its centre lies far
        // from the screen's 959,539.
        const QRect area = window.screen()->availableGeometry();
        window.setGeometry(area.right() - 440, area.bottom() - 320, 440, 320);
        window.show();
    }
};

} // namespace

// Qt Test feeds each row of a slot ending in _data to the slot of the same name. Each test arms
// whenShown first and then runs the alert; the lambda fills locals by reference, which the checks
// read once the alert has returned.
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
        // Escape has to answer with Cancel, index 1 of the two, and not with the first button,
        // which would carry the action out.
        QTest::newRow("escape") << QStringList{"Turn off", "Cancel"} << "" << 1;
        // With no buttons given the alert still needs one to close it, and leaving by Escape
        // counts as index 0.
        QTest::newRow("standard button") << QStringList() << "" << 0;
    }

    void answerIsTheButtonClicked()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, click);
        QFETCH(int, expected);
        QStringList formats;
        whenShown([&](QWidget *window) {
            // Each label is noted with its format, so markup that was let through as rich text
            // shows up as a differing string. Labels without text are left out, since they would
            // add entries that the comparison does not expect.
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
        // The order in which the labels are found is of no interest; sorting puts the "<b>" text
        // before the "<i>" text whatever the layout.
        formats.sort();
        QCOMPARE(formats, (QStringList{"<b>Claude</b>? plain", "<i>then</i> & more plain"}));
    }

    void inputAlert_data()
    {
        QTest::addColumn<QString>("click"); // empty: Escape
        QTest::addColumn<int>("expected");
        QTest::newRow("save") << "Save" << 0;
        QTest::newRow("rewrite") << "Let it write anew" << 1;
        // Index 2 is Cancel, the last of the three buttons.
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
            // Size, focus and wrapping are read while the window is still up, before the typing
            // and the click that closes it.
            fieldSize = field->size();
            wraps = field->lineWrapMode() == QPlainTextEdit::WidgetWidth
                && field->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            focused = field->hasFocus();
            placeholder = field->placeholderText();
            for (QLabel *label : window->findChildren<QLabel *>()) {
                if (label->textFormat() == Qt::PlainText)
                    plainLabels << label->text();
            }
            // Typed without moving the cursor: the expected "Invoices and more" holds only if the
            // cursor starts behind the preset text and that text is not selected, as typing would
            // then replace it.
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
        // Holds for every row, Escape included: the typed text comes back whichever way the alert
        // was left, and the caller decides by the button.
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
            // The two field kinds exclude each other; inputAlert leaves the field kind unset and
            // finds a QPlainTextEdit.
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

    // At least 420 px, wider for a long text up to the bound; every text shows whole; no button
    // carries an icon, the standard one included.
    void widthAndButtons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        // Equal bounds ask for an exact width: the short text stays at the least width.
        QTest::newRow("short, standard button") << "Done." << QStringList() << 420 << 420;
        // Nine times 35 characters, far more than one line holds, so the window must stop at
        // exactly 520 px and wrap the text.
        QTest::newRow("long") << QString(QStringLiteral("The action could not be completed: ")).repeated(9)
                              << QStringList{"Install", "Cancel"} << 520 << 520;
        // Bounds that leave out both 420 and 520 show that the width follows the text in between
        // instead of jumping from one limit to the other.
        QTest::newRow("one line a little over the least")
            << QStringLiteral("A Terminal window opens, downloads the Wendraloft installer and runs it") << QStringList{"OK"} << 421 << 519;
    }

    void widthAndButtons()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        QFETCH(int, least);
        QFETCH(int, most);
        int width = 0;
        QStringList clipped;
        QList<bool> icons;
        whenShown([&](QWidget *window) {
            width = window->width();
            for (QLabel *label : window->findChildren<QLabel *>()) {
                // A label is cut off when it is lower than its text needs at its width, or when it
                // reaches past the window. right() is the last pixel inside, so in a window 420 px
                // wide 419 still fits and 420 does not.
                if (label->isVisible() && (label->height() < label->heightForWidth(label->width())
                                           || label->geometry().right() >= window->width()))
                    clipped << label->text();
            }
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
                icons << !button->icon().isNull();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        WidgetAlerts alerts;
        alerts.run({QStringLiteral("Install Wendraloft?"), text, buttons});
        QVERIFY2(width >= least && width <= most, qPrintable(QString::number(width)));
        QCOMPARE(clipped, QStringList());
        // Without this check an empty list would pass the next one, as it contains no icon either.
        QVERIFY(!icons.isEmpty());
        QVERIFY(!icons.contains(true));
    }

    // Over the window it belongs to, given or by an owner that is shown; else centred on the screen.
    void placement_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("overWindow");
        QTest::newRow("parent") << "parent" << true;
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("owner hidden") << "owner hidden" << false;
        QTest::newRow("none") << "none" << false;
    }

    void placement()
    {
        QFETCH(QString, how);
        QFETCH(bool, overWindow);
        OffCentreWindow owner;
        // Only the owner rows fill it. Declared after the window it points to, it is destroyed
        // first, and it stays in force for both alerts below.
        std::optional<Alerts::Owner> scope;
        if (how.startsWith(u"owner"))
            scope.emplace(&owner.window);
        // Hidden only after the scope was set up, so visibility has to be judged when the alert is
        // placed and not when its owner was named.
        if (how == u"owner hidden")
            owner.window.hide();
        QPoint centre;
        QWidget *parent = nullptr;
        // Serves both alerts in turn; each run overwrites centre and parent, so they are compared
        // before the next alert starts.
        auto watch = [&](QWidget *window) {
            centre = centreOf(window);
            parent = window->parentWidget();
            QTest::keyClick(window, Qt::Key_Escape);
        };
        WidgetAlerts alerts;
        Alerts::Alert alert;
        alert.message = QStringLiteral("Action failed");
        alert.informativeText = QStringLiteral("It did not work.");
        if (how == u"parent")
            alert.parent = &owner.window;
        whenShown(watch);
        alerts.run(alert);
        const QPoint expected = overWindow ? centreOf(&owner.window) : owner.window.screen()->availableGeometry().center();
        // Halving odd sizes can move a centre by a pixel each way: an offset of 1,1 adds up to 2
        // and passes, 2,1 adds up to 3 and fails.
        QVERIFY2((centre - expected).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(centre.x()).arg(centre.y()).arg(expected.x()).arg(expected.y())));
        QCOMPARE(parent, overWindow ? &owner.window : nullptr);

        // The input alert sits the same way.
        Alerts::InputAlert input;
        input.message = QStringLiteral("Profile");
        input.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel")};
        // Null except in the "parent" row, so in the owner rows the input alert too has to find
        // its window through the scope.
        input.parent = alert.parent;
        whenShown(watch);
        alerts.runInput(input);
        QCOMPARE(parent, overWindow ? &owner.window : nullptr);
    }
};

WENDRALOFT_TEST_MAIN(TestPlatformAlerts)
#include "tst_platform_alerts.moc"
