// Times the main window offscreen at 520 × 560:
//   (a) the tasks page over a status with 10,000 tasks and 50 schedules: the first draw (plan,
//       items, widgets, layout, paint) against the strict read of that status file, and a redraw
//       after an equal snapshot against the task plan alone;
//   (b) the first show of the window over examples/status.json against the first show of a bare
//       window with one scroll area and one label.
// Usage: bench_window [repetitions]
#include "Platform/Defaults.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/StatusReader.h"
#include "Support/Iso8601.h"
#include "Support/TestHost.h"
#include "Window/MainView.h"
#include "Window/MainWindowController.h"
#include "Window/WindowModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

template <typename F>
double elapsedMs(F work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QJsonObject task(const char *kind, int i, const QDateTime &now)
{
    return QJsonObject{{"label", QStringLiteral("#%1").arg(i)},
                       {"title", QStringLiteral("%1 task number %2 with a realistic title").arg(QLatin1String(kind)).arg(i)},
                       {"kind", "question"},
                       {"line", i % 3 ? QStringLiteral("A line of text that describes item %1 in a sentence.").arg(i) : QString()},
                       {"ball_at", "Codex"},
                       {"since", Iso8601::formatUtc(now.addSecs(-600))},
                       {"ended_at", Iso8601::formatUtc(now.addSecs(-60 * (i % 300)))},
                       {"task_id", QStringLiteral("%1-%2").arg(QLatin1String(kind[0] == 'r' ? "a1" : kind[0] == 'n' ? "b2" : "c3")).arg(i, 5, 16, QLatin1Char('0'))},
                       {"open", QStringLiteral("codex://threads/%1").arg(i)}};
}

// 10,000 tasks: 3,000 that need the user, 4,000 running, 3,000 done today.
QByteArray bigStatus(const QDateTime &now)
{
    QJsonArray attention, running, done;
    for (int i = 0; i < 3000; ++i)
        attention.append(task("needs", i, now));
    for (int i = 0; i < 4000; ++i)
        running.append(task("running", i, now));
    for (int i = 0; i < 3000; ++i)
        done.append(task("done", i, now));
    const QJsonObject status{{"schemaVersion", 1}, {"pid", static_cast<int>(::getpid())}, {"state", "running"},
                             {"computer", "Studio"}, {"updatedAt", Iso8601::formatUtc(now)},
                             {"tasks", QJsonObject{{"running", 4000}}}, {"attention", attention}, {"running", running},
                             {"done", done}};
    return QJsonDocument(status).toJson();
}

QList<Schedule> schedules(const QDateTime &now)
{
    QJsonArray list;
    for (int i = 0; i < 50; ++i)
        list.append(QJsonObject{{"schedule_id", QStringLiteral("5c-%1").arg(i, 4, 16, QLatin1Char('0'))},
                                {"name", QStringLiteral("Schedule %1").arg(i)},
                                {"when", "every morning at 8"},
                                {"next_run_at", Iso8601::formatUtc(now.addSecs(3600 * (i + 1)))},
                                {"paused", i % 5 == 0},
                                {"app", "Codex"}});
    return SchedulesAnswer::decode(QJsonDocument(QJsonObject{{"schedules", list}}).toJson())->schedules;
}

void paint(QWidget &widget)
{
    widget.show();
    QCoreApplication::processEvents();
    volatile int sink = widget.grab().width();
    (void)sink;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHost::markAsTestHost();
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto defaults = std::make_shared<SettingsDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    ActionRunner actions(true, [](const QString &) {});

    // Warm-up: the platform's fonts and style are loaded once, outside every measurement.
    {
        QLabel warm(QStringLiteral("warm"));
        paint(warm);
    }

    // (a)
    const QString path = dir.filePath(QStringLiteral("status.json"));
    {
        QFile file(path);
        const QByteArray bytes = bigStatus(now);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        std::printf("(a) status of %lld bytes\n", static_cast<long long>(bytes.size()));
    }
    const QList<Schedule> fifty = schedules(now);
    std::vector<double> decode, first, redraw, plan;
    qsizetype made = 0;
    for (int r = 0; r < repetitions; ++r) {
        Snapshot snapshot;
        decode.push_back(elapsedMs([&] { snapshot = StatusReader::read(path, now); }));
        WindowModel::Services services = WindowModel::Services::standard();
        services.defaults = defaults;
        services.clock = [now] { return now; };
        WindowModel model(snapshot, QStringLiteral("tasks"), actions, dir.filePath(QStringLiteral("none")), true, services);
        model.setSchedules(fifty);
        QCoreApplication::processEvents();
        std::unique_ptr<MainView> view;
        first.push_back(elapsedMs([&] {
            view = std::make_unique<MainView>(model, [now] { return now; }, StatusReader::processAlive);
            view->resize(520, 560);
            paint(*view);
        }));
        made = 0;
        for (const auto *child : view->findChildren<QWidget *>())
            made += child != nullptr;
        model.setSnapshot(snapshot);
        redraw.push_back(elapsedMs([&] { view->redraw(); }));
        plan.push_back(elapsedMs([&] {
            volatile qsizetype sink = model.tasks().size();
            (void)sink;
        }));
    }
    std::printf("    strict read %.1f ms, first draw %.1f ms (%.2fx, goal 5x), %lld widgets\n", median(decode), median(first),
                median(first) / median(decode), static_cast<long long>(made));
    std::printf("    task plan %.1f ms, redraw after an equal snapshot %.1f ms (%.2fx, goal 1.2x)\n", median(plan),
                median(redraw), median(redraw) / median(plan));

    // (b)
    const QString examples = QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/status.json");
    Configuration configuration;
    configuration.statusURL = dir.filePath(QStringLiteral("runner/status.json"));
    configuration.heartbeatURL = dir.filePath(QStringLiteral("runner/menubar.json"));
    configuration.helperRoot = dir.filePath(QStringLiteral("helper"));
    configuration.dryRun = true;
    std::vector<double> bare, window;
    for (int r = 0; r < repetitions; ++r) {
        bare.push_back(elapsedMs([&] {
            QWidget plain;
            auto *layout = new QVBoxLayout(&plain);
            auto *area = new QScrollArea;
            area->setWidget(new QLabel(QStringLiteral("Wendraloft")));
            layout->addWidget(area);
            plain.resize(520, 560);
            paint(plain);
        }));
        window.push_back(elapsedMs([&] {
            const Snapshot snapshot = StatusReader::read(examples, now);
            MainWindowController::Options options;
            options.services.defaults = defaults;
            options.defaults = defaults;
            MainWindowController controller(configuration, actions, std::move(options));
            controller.show(QStringLiteral("tasks"), snapshot);
            paint(*controller.window());
        }));
    }
    std::printf("(b) bare window %.1f ms, main window over the example %.1f ms (%.2fx, goal 2x)\n", median(bare), median(window),
                median(window) / median(bare));
    return 0;
}
