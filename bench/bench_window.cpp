// Times the main window offscreen at 520 × 560:
//   (a) the tasks page over the task-plan benchmark's status (10,000 tasks) with 50 schedules: the
//       first draw (plan, items, widgets, layout, paint) against the strict decode of that status,
//       and a redraw after an equal snapshot (the same one, and one decoded anew) against the task
//       plan (with subtitles and groups) alone;
//   (b) the first show of the window over examples/status.json in a fresh process, from the window's
//       construction to its first painted frame, against a window of plain Qt widgets holding the
//       same tree (a tab bar, a scroll area and the first page's widgets) built directly, each in
//       processes of their own, taken in turn.
// Usage: bench_window [repetitions]; with BENCH_PARTS set, (a) also times its parts and (b) the
// window's set-up steps, and both again with the fonts read before the clock starts.
// `bench_window --first-show main|bare[-fonts]` is one run of (b) and prints its time.
#include "Platform/Defaults.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/StatusReader.h"
#include "Support/Iso8601.h"
#include "Support/TestHost.h"
#include "Support/ViewStyle.h"
#include "Window/MainView.h"
#include "Window/MainWindowController.h"
#include "Window/PageView.h"
#include "Window/WindowModel.h"

#include "PlanBench.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Counts the paint events a window gets.
class PaintCounter : public QObject {
public:
    int painted = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        painted += event->type() == QEvent::Paint;
        return false;
    }
};

// Shows a window and returns once its first frame has been painted.
void showAndPaint(QWidget &window)
{
    PaintCounter counter;
    window.installEventFilter(&counter);
    window.show();
    for (int round = 0; round < 1000 && counter.painted == 0; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    window.removeEventFilter(&counter);
}

Configuration configurationIn(const QTemporaryDir &dir)
{
    Configuration configuration;
    configuration.statusURL = dir.filePath(QStringLiteral("runner/status.json"));
    configuration.heartbeatURL = dir.filePath(QStringLiteral("runner/menubar.json"));
    configuration.helperRoot = dir.filePath(QStringLiteral("helper"));
    configuration.dryRun = true;
    return configuration;
}

// The example status, read at its own time so that it is not outdated.
Snapshot example()
{
    const QString path = QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/status.json");
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString updatedAt = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("updatedAt")).toString();
    return StatusReader::read(path, Iso8601::parse(updatedAt).value_or(QDateTime::currentDateTimeUtc()));
}

// ---- The same tree in plain Qt widgets

QLabel *label(const QString &text, int size, bool bold = false, bool wrap = false)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ViewStyle::systemFont(size, bold ? QFont::DemiBold : QFont::Normal));
    label->setWordWrap(wrap);
    return label;
}

QWidget *plainControl(const Page::Control &control)
{
    if (const auto *text = std::get_if<Page::Text>(&control))
        return label(text->text, text->size, text->semibold, true);
    if (const auto *button = std::get_if<Page::Button>(&control))
        return new QPushButton(button->title);
    return new QCheckBox;
}

QWidget *plainRow(const Page::Row &row)
{
    auto *face = new QWidget;
    auto *line = new QHBoxLayout(face);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(row.title, 13));
    if (!row.subtitle.isEmpty())
        texts->addWidget(label(row.subtitle, 11, false, true));
    line->addLayout(texts, 1);
    for (const Page::Control &part : row.trailing)
        line->addWidget(plainControl(part));
    QWidget *shown = face;
    if (row.click) {
        auto *button = new QPushButton;
        button->setFlat(true);
        auto *inside = new QHBoxLayout(button);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(face);
        shown = button;
    }
    if (row.beside.isEmpty())
        return shown;
    auto *holder = new QWidget;
    auto *beside = new QHBoxLayout(holder);
    beside->setContentsMargins(0, 0, 0, 0);
    beside->addWidget(shown, 1);
    for (const Page::Control &part : row.beside)
        beside->addWidget(plainControl(part));
    return holder;
}

QWidget *plainItem(const Page::Item &item)
{
    if (const auto *heading = std::get_if<Page::Heading>(&item))
        return label(heading->text, 11, true);
    if (const auto *row = std::get_if<Page::Row>(&item))
        return plainRow(*row);
    if (const auto *text = std::get_if<Page::Text>(&item))
        return label(text->text, text->size, text->semibold, true);
    if (std::holds_alternative<Page::Divider>(item)) {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        return line;
    }
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    if (const auto *group = std::get_if<Page::Group>(&item))
        for (const Page::Control &part : group->controls)
            line->addWidget(plainControl(part));
    return holder;
}

// A window of plain widgets: the four tabs over a scroll area holding the page's items.
void plainWindow(QWidget &window, const Page::Items &items)
{
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto *tabs = new QTabBar;
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    for (const char *title : {"Tasks", "AIs", "Macs", "General"})
        tabs->addTab(QString::fromLatin1(title));
    column->addWidget(tabs, 0, Qt::AlignLeft);
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *items_ = new QVBoxLayout(page);
    items_->setContentsMargins(0, 0, 0, 0);
    items_->setSpacing(12);
    for (const Page::Item &item : items)
        items_->addWidget(plainItem(item));
    items_->addStretch(1);
    area->setWidget(page);
    column->addWidget(area, 1);
    window.setWindowTitle(QStringLiteral("Wendraloft"));
    window.setMinimumSize(420, 380);
    window.resize(520, 560);
}

// One run of (b) in this fresh process: the time from construction to the first painted frame.
int firstShow(const char *kind)
{
    QTemporaryDir dir;
    const Configuration configuration = configurationIn(dir);
    const auto defaults = std::make_shared<SettingsDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    ActionRunner actions(true, [](const QString &) {});
    const Snapshot snapshot = example();
    const bool parts = std::getenv("BENCH_PARTS") != nullptr;
    const QString name = QString::fromLatin1(kind);
    if (name.endsWith(u"-fonts")) {
        // Qt's first use of the fonts (the font database, the faces of the page's sizes) done
        // before the clock starts.
        for (const int size : {10, 11, 12, 13, 15})
            for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold})
                (void)QFontMetrics(ViewStyle::systemFont(size, weight)).horizontalAdvance(QStringLiteral("Wendraloft"));
    }
    double ms = 0;
    QString steps;
    if (name.startsWith(u"bare")) {
        // The items come from the model as the main window would draw them; only the widgets count.
        WindowModel::Services services = WindowModel::Services::standard();
        services.defaults = defaults;
        WindowModel model(snapshot, QStringLiteral("tasks"), actions, configuration.helperRoot, true, services);
        const Page::Items items = MainView::page(model, QDateTime::currentDateTimeUtc(), StatusReader::processAlive);
        QWidget window;
        ms = elapsedMs([&] {
            plainWindow(window, items);
            showAndPaint(window);
        });
    } else {
        std::unique_ptr<MainWindowController> controller;
        double made = 0, drawn = 0;
        ms = elapsedMs([&] {
            made = elapsedMs([&] {
                MainWindowController::Options options;
                options.services.defaults = defaults;
                options.defaults = defaults;
                controller = std::make_unique<MainWindowController>(configuration, actions, std::move(options));
            });
            drawn = elapsedMs([&] { controller->show(QStringLiteral("tasks"), snapshot); });
            showAndPaint(*controller->window());
        });
        steps = QStringLiteral(" made %1 shown %2 painted %3").arg(made, 0, 'f', 2).arg(drawn, 0, 'f', 2).arg(ms - made - drawn, 0, 'f', 2);
    }
    std::printf("%.3f%s\n", ms, parts ? qPrintable(steps) : "");
    return 0;
}

// Runs one first show in a fresh process; its time, or a negative number when it failed.
double freshRun(const QString &kind, QString *steps)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-show"), kind});
    if (!run.waitForFinished(30000))
        return -1;
    const QStringList fields = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(u' ');
    if (steps && fields.size() > 1)
        *steps = fields.mid(1).join(u' ');
    bool ok = false;
    const double ms = fields.value(0).toDouble(&ok);
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHost::markAsTestHost();
    QApplication application(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--first-show") == 0)
        return firstShow(argv[2]);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const auto defaults = std::make_shared<SettingsDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    ActionRunner actions(true, [](const QString &) {});
    const bool parts = std::getenv("BENCH_PARTS") != nullptr;

    // Warm-up: the platform's fonts and style are loaded once, outside every measurement.
    {
        QLabel warm(QStringLiteral("warm"));
        paint(warm);
    }

    // (a)
    const PlanBench::Input input = PlanBench::input();
    const QDateTime planNow = input.now;
    const QList<Schedule> fifty = schedules(planNow);
    std::vector<double> decode, first, redraw, redrawDecoded, plan, pageItems, pageColumn, shown, dropped;
    qsizetype made = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::optional<HelperStatus> status;
        decode.push_back(elapsedMs([&] { status = HelperStatus::fromJson(input.statusBytes); }));
        WindowModel::Services services = WindowModel::Services::standard();
        services.defaults = defaults;
        services.clock = [planNow] { return planNow; };
        WindowModel model(Snapshot{status, Signal::yellow, std::nullopt, input.hidden}, QStringLiteral("tasks"), actions,
                          dir.filePath(QStringLiteral("none")), true, services);
        model.zone = input.zone;
        model.setHistory(input.history->tasks);
        model.setSchedules(fifty);
        QCoreApplication::processEvents();
        std::unique_ptr<MainView> view;
        first.push_back(elapsedMs([&] {
            view = std::make_unique<MainView>(model, [planNow] { return planNow; }, StatusReader::processAlive);
            view->resize(520, 560);
            paint(*view);
        }));
        made = view->findChildren<QWidget *>().size();
        model.setSnapshot(model.snapshot());
        redraw.push_back(elapsedMs([&] { view->redraw(); }));
        // The refresh reads a rewritten file with the same content: equal, but nothing shared.
        model.setSnapshot(Snapshot{HelperStatus::fromJson(input.statusBytes), Signal::yellow, std::nullopt, input.hidden});
        redrawDecoded.push_back(elapsedMs([&] { view->redraw(); }));
        if (parts) {
            Page::Items items;
            pageItems.push_back(elapsedMs([&] { items = MainView::page(model, planNow, StatusReader::processAlive); }));
            PageView column;
            column.resize(488, 500);
            pageColumn.push_back(elapsedMs([&] { column.setItems(items); }));
            shown.push_back(elapsedMs([&] { paint(column); }));
            dropped.push_back(elapsedMs([&] {
                items = {};
                column.setItems({});
            }));
        }
        plan.push_back(elapsedMs([&] {
            volatile qsizetype sink = PlanBench::plan(input);
            (void)sink;
        }));
    }
    const double planMs = PlanBench::median(plan);
    std::printf("(a) status of %lld bytes, 10,000 tasks, 100 history tasks, 50 schedules\n", static_cast<long long>(input.statusBytes.size()));
    std::printf("    strict decode %.2f ms, first draw %.2f ms (%.2fx, goal 3x), %lld widgets\n", PlanBench::median(decode),
                PlanBench::median(first), PlanBench::median(first) / PlanBench::median(decode), static_cast<long long>(made));
    std::printf("    task plan %.2f ms, redraw after an equal snapshot %.3f ms (%.3fx, goal 1.2x), one decoded anew %.3f ms (%.3fx)\n",
                planMs, PlanBench::median(redraw), PlanBench::median(redraw) / planMs, PlanBench::median(redrawDecoded),
                PlanBench::median(redrawDecoded) / planMs);
    if (parts)
        std::printf("    parts: page items %.2f ms, page column %.2f ms, show and paint %.2f ms, dropping %.2f ms\n",
                    PlanBench::median(pageItems), PlanBench::median(pageColumn), PlanBench::median(shown), PlanBench::median(dropped));

    // (b), first in this process, where fonts, style and text tables are warm: what is the window's own.
    {
        const Configuration configuration = configurationIn(dir);
        const Snapshot snapshot = example();
        WindowModel::Services services = WindowModel::Services::standard();
        services.defaults = defaults;
        WindowModel model(snapshot, QStringLiteral("tasks"), actions, configuration.helperRoot, true, services);
        const Page::Items items = MainView::page(model, QDateTime::currentDateTimeUtc(), StatusReader::processAlive);
        std::vector<double> bare, window;
        for (int r = 0; r < repetitions; ++r) {
            bare.push_back(elapsedMs([&] {
                QWidget plain;
                plainWindow(plain, items);
                showAndPaint(plain);
            }));
            window.push_back(elapsedMs([&] {
                MainWindowController::Options options;
                options.services.defaults = defaults;
                options.defaults = defaults;
                MainWindowController controller(configuration, actions, std::move(options));
                controller.show(QStringLiteral("tasks"), snapshot);
                showAndPaint(*controller.window());
            }));
        }
        std::printf("(b) first show in a warm process: plain widgets of the same tree %.2f ms, main window %.2f ms (%.2fx)\n",
                    PlanBench::median(bare), PlanBench::median(window), PlanBench::median(window) / PlanBench::median(bare));
    }

    // (b) in fresh processes
    std::vector<double> bare, window, ratios;
    QStringList steps;
    for (int r = 0; r < repetitions; ++r) {
        QString step;
        const double b = freshRun(QStringLiteral("bare"), nullptr);
        const double w = freshRun(QStringLiteral("main"), &step);
        if (b <= 0 || w <= 0) {
            std::fprintf(stderr, "bench_window: a first-show run failed\n");
            return 1;
        }
        bare.push_back(b);
        window.push_back(w);
        ratios.push_back(w / b);
        steps << step;
    }
    std::printf("(b) first show in a fresh process: plain widgets of the same tree %.2f ms, main window %.2f ms (%.2fx, goal 2x;"
                " ratios of the pairs %.2f to %.2f)\n",
                PlanBench::median(bare), PlanBench::median(window), PlanBench::median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    if (parts) {
        std::printf("    main window steps (ms): %s\n", qPrintable(steps.join(QStringLiteral(" |"))));
        // The same with Qt's first use of the fonts done before the clock starts, in both.
        std::vector<double> plainFonts, windowFonts;
        QStringList fontSteps;
        for (int r = 0; r < repetitions; ++r) {
            QString step;
            plainFonts.push_back(freshRun(QStringLiteral("bare-fonts"), nullptr));
            windowFonts.push_back(freshRun(QStringLiteral("main-fonts"), &step));
            fontSteps << step;
        }
        std::printf("    with the fonts read first: plain widgets %.2f ms, main window %.2f ms; steps (ms): %s\n",
                    PlanBench::median(plainFonts), PlanBench::median(windowFonts), qPrintable(fontSteps.join(QStringLiteral(" |"))));
    }
    return 0;
}
