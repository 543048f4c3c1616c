// Quitting while something modal is open: the test re-runs this executable as a child that
// launches the application's delegate in dry-run and opens an alert or the profile editor; the
// parent then sends SIGTERM or the child picks the Quit row. Either way the process must end at
// once with status 0 and without its heartbeat.
#include "TestSupport.h"

#include "App/AppDelegate.h"
#include "App/Launch.h"
#include "Menu/MenuController.h"
#include "Platform/Alerts.h"
#include "Support/Diagnostics.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidgetAction>

#include <csignal>

namespace {

constexpr const char *childFlag = "--quit-child";

// The Quit row of the built menu.
QAction *quitRow(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == QLatin1String("quit"))
            return action;
    }
    return nullptr;
}

// Runs like the application's entry, with one modal window opened once the launch is done.
int runChild(int argc, char **argv, const QString &scenario)
{
    const std::optional<Configuration> configuration = Launch::configurationOrReport();
    if (!configuration)
        return 3;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching(*configuration, {});

    QTimer::singleShot(0, [&] {
        // Said once the modal window runs its own loop; with the editor, a line on standard
        // input then picks the Quit row.
        QTimer::singleShot(0, [&] { Diagnostics::writeLine(QStringLiteral("READY")); });
        if (scenario == QLatin1String("profile")) {
            auto *input = new QSocketNotifier(0, QSocketNotifier::Read, &app);
            QObject::connect(input, &QSocketNotifier::activated, [&delegate, input] {
                input->setEnabled(false);
                if (QAction *quit = quitRow(delegate.controller()->menu()))
                    quit->trigger();
            });
        }
        if (scenario == QLatin1String("profile")) {
            Alerts::InputAlert editor;
            editor.message = QStringLiteral("Profile");
            editor.buttons = {QStringLiteral("Save"), QStringLiteral("Rewrite"), QStringLiteral("Cancel")};
            WidgetAlerts().runInput(editor);
        } else {
            // Two buttons and neither of them an escape button: this box refuses every close.
            QMessageBox box;
            box.setText(QStringLiteral("Wendraloft"));
            box.addButton(QStringLiteral("One"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("Other"), QMessageBox::ActionRole);
            box.exec();
        }
    });
    app.exec();
    delegate.applicationWillTerminate();
    return 0;
}

} // namespace

class TestQuit : public QObject {
    Q_OBJECT

private slots:
    void quitsUnderAModalWindow_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("SIGTERM under an alert without escape button") << "alert";
        QTest::newRow("Quit row under the profile editor") << "profile";
    }

    void quitsUnderAModalWindow()
    {
        QFETCH(QString, scenario);
        const QByteArray cue = "READY";
        QTemporaryDir dir;
        const QString runner = dir.filePath(QStringLiteral("runner"));
        QDir().mkpath(runner);
        const QString heartbeat = runner + QStringLiteral("/menubar.json");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1"));
        env.insert(QStringLiteral("WENDRALOFT_STATUS_FILE"), runner + QStringLiteral("/status.json"));
        env.insert(QStringLiteral("WENDRALOFT_MENUBAR_FILE"), heartbeat);
        env.insert(QStringLiteral("WENDRALOFT_HOME"), dir.filePath(QStringLiteral("helper-home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childFlag), scenario});
        QVERIFY(child.waitForStarted(5000));

        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(cue) && waited.elapsed() < 10000) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains(cue), out.constData());
        QVERIFY(QFile::exists(heartbeat));

        QElapsedTimer ending;
        ending.start();
        if (scenario == QLatin1String("alert"))
            ::kill(pid_t(child.processId()), SIGTERM);
        else
            child.write("quit\n");
        const bool ended = child.waitForFinished(5000);
        if (!ended)
            child.kill();
        QVERIFY2(ended, "the process did not end");
        QVERIFY2(ending.elapsed() < 1000, qPrintable(QStringLiteral("ended after %1 ms").arg(ending.elapsed())));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!QFile::exists(heartbeat), "the heartbeat is left behind");
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], childFlag) == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    TestSupport::prepareProcess();
    QApplication app(argc, argv);
    TestSupport::prepareApplication();
    TestQuit tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_quit.moc"
