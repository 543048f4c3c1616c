// Shows the real main window over examples/status.json, for looking at it and for screenshots:
// the stand-in helper tool answers the task and schedule listings from examples/tasks.json and
// examples/schedules.json, and the latest problem report is a finished one. Actions only print.
// Not part of the bundle.
//   window_host [--place P] [--height H] [--quit-after S] [--report] [--lang de|en]
// Prints "WINDOW <id>" once the window is shown and its listings have been applied; with
// --report, the General page's "Report a problem" question then opens over it ("ALERT <id>").
#include "Menu/Notifications.h"
#include "Platform/Alerts.h"
#include "Platform/Defaults.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Support/Iso8601.h"
#include "Support/Language.h"
#include "Support/TestHost.h"
#include "Window/ProblemReporter.h"
#include "Window/MainWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Copies one file into the temporary tree, creating the target's directory first. Returns false if
// the copy or a requested permission change fails.
bool copy(const QString &from, const QString &to, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy refuses to overwrite, so an existing target has to go first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    // Empty flags skip setPermissions, and the target keeps the mode QFile::copy gave it.
    return !permissions || QFile::setPermissions(to, permissions);
}

// Writes a generated file rather than a copied one; a short write counts as failure, as does a
// failed open.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    TestHost::markAsTestHost();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("WendraloftMenu"));
    QString place = QStringLiteral("tasks");
    int height = 560;
    int quitAfter = 0;
    const QStringList arguments = QApplication::arguments();
    const bool report = arguments.contains(QStringLiteral("--report"));
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"--lang")
            Language::setPreferredLanguagesOverride(QStringList{arguments[i + 1]});
        else if (arguments[i] == u"--place")
            place = arguments[i + 1];
        else if (arguments[i] == u"--height")
            height = arguments[i + 1].toInt();
        else if (arguments[i] == u"--quit-after")
            quitAfter = arguments[i + 1].toInt();
    }

    const QString source = QStringLiteral(WENDRALOFT_SOURCE_DIR);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/wendraloft-window-XXXXXX"));
    const QString runner = root.path() + QStringLiteral("/runner");
    const QString tool = root.path() + QStringLiteral("/helper/bin");
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!copy(source + QStringLiteral("/examples/status.json"), runner + QStringLiteral("/status.json"))
        || !copy(source + QStringLiteral("/tests/fixtures/bin/wendraloft"), tool + QStringLiteral("/wendraloft"), executable)
        || !copy(source + QStringLiteral("/examples/tasks.json"), tool + QStringLiteral("/tasks.json"))
        || !copy(source + QStringLiteral("/examples/schedules.json"), tool + QStringLiteral("/schedules.json"))) {
        std::fprintf(stderr, "window_host: cannot set up %s\n", qPrintable(root.path()));
        return 1;
    }
    const QString folder = runner + QStringLiteral("/reports/2025-06-02-0915");
    const QJsonObject record{
        {QStringLiteral("state"), QStringLiteral("done")},
        {QStringLiteral("app"), QStringLiteral("Codex")},
        {QStringLiteral("startedAt"), QStringLiteral("2025-06-02T09:15:00Z")},
        {QStringLiteral("finishedAt"), QStringLiteral("2025-06-02T09:18:40Z")},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("answer"), QStringLiteral("The helper lost its server connection twice this morning; both times the "
                                                  "Wi-Fi had switched networks. Nothing is broken: it reconnected within a minute.")},
        {QStringLiteral("open"), QStringLiteral("codex://threads/problem-0915")},
    };
    write(folder + QStringLiteral("/report.md"), "# Report\n");
    write(runner + QStringLiteral("/reports/latest.json"), QJsonDocument(record).toJson());

    // The example's own time is "now", so nothing in it reads as outdated.
    QFile status(runner + QStringLiteral("/status.json"));
    status.open(QIODevice::ReadOnly);
    const QString updatedAt = QJsonDocument::fromJson(status.readAll()).object().value(QStringLiteral("updatedAt")).toString();
    const QDateTime now = Iso8601::parse(updatedAt).value_or(QDateTime::currentDateTimeUtc());

    Configuration configuration;
    configuration.statusURL = runner + QStringLiteral("/status.json");
    configuration.heartbeatURL = runner + QStringLiteral("/menubar.json");
    configuration.helperRoot = root.path() + QStringLiteral("/helper");
    ActionRunner actions(true);
    actions.windowAction = [](const QString &where) { std::printf("WINDOW_ACTION %s\n", qPrintable(where)); };

    MainWindowController::Options options;
    options.services.clock = [now] { return now; };
    options.defaults = std::make_shared<SettingsDefaults>(root.path() + QStringLiteral("/settings.ini"));
    options.services.defaults = options.defaults;
    MainWindowController controller(configuration, actions, std::move(options));
    controller.show(place, StatusReader::read(configuration.statusURL, now));
    controller.window()->resize(520, height);
    controller.window()->move(0, 0);

    // The listings answer within moments; the id is printed once both have been applied.
    // The report's question runs its own loop; a watch on a timer announces it once it shows.
    Notifications notifications(true, options.defaults);
    ProblemReporter reporter(configuration, notifications);
    const auto ask = [&controller, &reporter, &configuration, now] {
        auto *watch = new QTimer(qApp);
        QObject::connect(watch, &QTimer::timeout, qApp, [watch] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            watch->stop();
            std::printf("ALERT %llu\n", static_cast<unsigned long long>(modal->winId()));
            std::fflush(stdout);
        });
        watch->start(200);
        const Alerts::Owner owner(controller.window());
        reporter.start(StatusReader::read(configuration.statusURL, now));
    };
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&controller, poll, report, ask] {
        if (controller.model().history().isEmpty() || !controller.model().schedules())
            return;
        poll->stop();
        std::printf("WINDOW %llu\n", static_cast<unsigned long long>(controller.window()->winId()));
        std::fflush(stdout);
        if (report)
            QTimer::singleShot(300, qApp, ask);
    });
    poll->start(50);
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter * 1000, &app, &QApplication::quit);
    return app.exec();
}
