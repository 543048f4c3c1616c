// What the menu reads of the setup: its text table and the account test.
#include "TestSupport.h"

#include "Support/Language.h"
#include "Setup/SetupCopy.h"
#include "Setup/SetupFlow.h"

// Each slot whose name ends in _data fills the table for the slot it is named after, and QtTest
// runs that slot once per row with the row's values fetched by column name. The rows of language()
// change a process-wide language override, which cleanup() sets back to English before the next
// row or slot starts.
class TestMenuPlanSetup : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void tableIsSound()
    {
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the faults themselves.
        QCOMPARE(TextTables::faults(SetupCopy::table()), QStringList());
        // The number of keys and the name of the last one are pinned together, so a key that is
        // added, dropped or moved to the end has to be entered here too.
        QCOMPARE(SetupCopy::keys().size(), std::size_t(59));
        QCOMPARE(QLatin1String(SetupCopy::keys().back().name), QLatin1String("projectsMore"));
    }

    void language_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("menuOpen");
        QTest::addColumn<QString>("tileClaude");
        const QString english = QStringLiteral("Finish setting up …");
        const QString german = QStringLiteral("Einrichtung abschließen …");
        QTest::newRow("de-AT") << QStringList{"de-AT", "en"} << german << QStringLiteral("Claude-App oder claude.ai");
        // The first language in the list decides: German stands second here and the text is still
        // English. The row below shows that an empty list gives English as well.
        QTest::newRow("en-DE") << QStringList{"en-DE", "de"} << english << QStringLiteral("Claude app or claude.ai");
        QTest::newRow("none") << QStringList() << english << QStringLiteral("Claude app or claude.ai");
    }

    void language()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, menuOpen);
        QFETCH(QString, tileClaude);
        Language::setPreferredLanguagesOverride(languages);
        QCOMPARE(SetupCopy::text(SetupCopy::Key::menuOpen), menuOpen);
        QCOMPARE(SetupCopy::text(SetupCopy::Key::tileClaude), tileClaude);
    }

    void accountDone_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("state"); // "-": no status
        QTest::addColumn<bool>("done");
        QTest::newRow("green, running") << int(Signal::green) << "running" << true;
        QTest::newRow("yellow, running") << int(Signal::yellow) << "running" << true;
        QTest::newRow("busy, running") << int(Signal::running) << "running" << true;
        QTest::newRow("red, running") << int(Signal::red) << "running" << false;
        QTest::newRow("green, stopped") << int(Signal::green) << "stopped" << false;
        // The state is compared with its case, so "Running" does not count as "running".
        QTest::newRow("green, Running") << int(Signal::green) << "Running" << false;
        QTest::newRow("green, no state") << int(Signal::green) << "" << false;
        QTest::newRow("no status") << int(Signal::green) << "-" << false;
    }

    void accountDone()
    {
        QFETCH(int, signal);
        QFETCH(QString, state);
        QFETCH(bool, done);
        Snapshot snapshot;
        snapshot.signal = Signal(signal);
        // Three situations are kept apart: "-" leaves the snapshot without a status, an empty
        // string gives a status whose state is unset, and other text becomes the state.
        if (state != u"-") {
            HelperStatus status;
            status.schemaVersion = 1;
            if (!state.isEmpty())
                status.state = state;
            snapshot.status = status;
        }
        QCOMPARE(SetupFlow::accountDone(snapshot), done);
    }
};

WENDRALOFT_TEST_MAIN(TestMenuPlanSetup)
#include "tst_menu_plan_setup.moc"
