// Times the main window offscreen at 520 × 560:
//   (a) the tasks page over the task-plan benchmark's status (10,000 tasks) with 50 schedules: the
//       first draw (plan, items, widgets, layout, paint) against the strict decode of that status,
//       and a redraw after an equal snapshot against the task plan (with subtitles and groups) alone;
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

#include "PlanBench.h"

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

// Runs the work once and returns its wall time in milliseconds. The nanosecond reading keeps
// fractions: 2,500,000 ns gives 2.5.
template <typename F>
double elapsedMs(F work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Writes the list as JSON and passes it through SchedulesAnswer::decode, so that the page gets
// decoded values. The answer is used without a test, so the JSON must keep a shape the decoder
// accepts.
QList<Schedule> schedules(const QDateTime &now)
{
    QJsonArray list;
    // For i = 10 the id ends in 000a (four hexadecimal digits, zero-filled), the next run is 11
    // hours after `now`, and the schedule is paused, as every fifth one is from i = 0.
    for (int i = 0; i < 50; ++i)
        list.append(QJsonObject{{"schedule_id", QStringLiteral("5c-%1").arg(i, 4, 16, QLatin1Char('0'))},
                                {"name", QStringLiteral("Schedule %1").arg(i)},
                                {"when", "every morning at 8"},
                                {"next_run_at", Iso8601::formatUtc(now.addSecs(3600 * (i + 1)))},
                                {"paused", i % 5 == 0},
                                {"app", "Codex"}});
    return SchedulesAnswer::decode(QJsonDocument(QJsonObject{{"schedules", list}}).toJson())->schedules;
}

// Pending events are delivered before grab(), which renders the widget into a pixmap even with no
// screen, so the cost of painting is part of the measured time. The volatile read keeps the result
// in use.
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
    // Must come before the application object, whose constructor picks the platform plugin. A
    // value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHost::markAsTestHost();
    QApplication application(argc, argv);
    // Seven rounds without an argument. An argument of 0 is raised to 1, so that the medians have
    // at least one sample.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The settings file and the configured paths lie in this directory, which is removed when main
    // returns.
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
    const PlanBench::Input input = PlanBench::input();
    // The input's own time drives the schedules, the model and the view, so the plan does not
    // change with the day of the run.
    const QDateTime planNow = input.now;
    const QList<Schedule> fifty = schedules(planNow);
    std::vector<double> decode, first, redraw, plan;
    qsizetype made = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::optional<HelperStatus> status;
        // Decoded afresh in each round, and the model below is built from the result.
        decode.push_back(elapsedMs([&] { status = HelperStatus::fromJson(input.statusBytes); }));
        WindowModel::Services services = WindowModel::Services::standard();
        services.defaults = defaults;
        services.clock = [planNow] { return planNow; };
        WindowModel model(Snapshot{status, Signal::yellow, std::nullopt, input.hidden}, QStringLiteral("tasks"), actions,
                          dir.filePath(QStringLiteral("none")), true, services);
        model.zone = input.zone;
        model.setHistory(input.history->tasks);
        model.setSchedules(fifty);
        // Events posted by the setters are spent here, so that they are not charged to the first
        // draw.
        QCoreApplication::processEvents();
        // Declared outside the measured work, so that the view lives on for the redraw, and after
        // the model, so that it is destroyed before the model it was built on.
        std::unique_ptr<MainView> view;
        first.push_back(elapsedMs([&] {
            view = std::make_unique<MainView>(model, [planNow] { return planNow; }, StatusReader::processAlive);
            view->resize(520, 560);
            paint(*view);
        }));
        made = view->findChildren<QWidget *>().size();
        // Handing the same snapshot back makes the next redraw one in which nothing has changed.
        // The call itself is outside the timing.
        model.setSnapshot(model.snapshot());
        redraw.push_back(elapsedMs([&] { view->redraw(); }));
        plan.push_back(elapsedMs([&] {
            volatile qsizetype sink = PlanBench::plan(input);
            (void)sink;
        }));
    }
    std::printf("(a) status of %lld bytes, 10,000 tasks, 100 history tasks, 50 schedules\n", static_cast<long long>(input.statusBytes.size()));
    // The ratio is taken between the two medians, not per round: a decode of 40 ms and a first
    // draw of 120 ms print 3.00x. The widget count is the last round's.
    std::printf("    strict decode %.1f ms, first draw %.1f ms (%.2fx, goal 5x), %lld widgets\n", PlanBench::median(decode),
                PlanBench::median(first), PlanBench::median(first) / PlanBench::median(decode), static_cast<long long>(made));
    std::printf("    task plan %.1f ms, redraw after an equal snapshot %.1f ms (%.2fx, goal 1.2x)\n", PlanBench::median(plan),
                PlanBench::median(redraw), PlanBench::median(redraw) / PlanBench::median(plan));

    // (b)
    const QString examples = QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/status.json");
    Configuration configuration;
    configuration.statusURL = dir.filePath(QStringLiteral("runner/status.json"));
    configuration.heartbeatURL = dir.filePath(QStringLiteral("runner/menubar.json"));
    configuration.helperRoot = dir.filePath(QStringLiteral("helper"));
    configuration.dryRun = true;
    std::vector<double> bare, window;
    // Read at the example's own time, so that it is not outdated.
    QFile exampleFile(examples);
    exampleFile.open(QIODevice::ReadOnly);
    const QString updatedAt = QJsonDocument::fromJson(exampleFile.readAll()).object().value(QStringLiteral("updatedAt")).toString();
    // An `updatedAt` that does not parse falls back to the present time.
    const Snapshot example = StatusReader::read(examples, Iso8601::parse(updatedAt).value_or(now));
    for (int r = 0; r < repetitions; ++r) {
        // The widgets are built and destroyed inside the measured work, so teardown counts here as
        // it does for the main window below.
        bare.push_back(elapsedMs([&] {
            QWidget plain;
            auto *layout = new QVBoxLayout(&plain);
            auto *area = new QScrollArea;
            area->setWidget(new QLabel(QStringLiteral("Wendraloft")));
            layout->addWidget(area);
            plain.resize(520, 560);
            paint(plain);
        }));
        // A new controller in each round makes every sample a first show. The options are made
        // anew too, because they are moved into it.
        window.push_back(elapsedMs([&] {
            MainWindowController::Options options;
            options.services.defaults = defaults;
            options.defaults = defaults;
            MainWindowController controller(configuration, actions, std::move(options));
            controller.show(QStringLiteral("tasks"), example);
            paint(*controller.window());
        }));
    }
    std::printf("(b) bare window %.1f ms, main window over the example %.1f ms (%.2fx, goal 2x)\n", PlanBench::median(bare),
                PlanBench::median(window), PlanBench::median(window) / PlanBench::median(bare));
    return 0;
}
