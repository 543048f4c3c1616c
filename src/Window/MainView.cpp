/*
 * Shows one page at a time under a row of tabs; the place held by WindowModel decides which. A
 * chosen tab goes to the model through setPlace(), and the model's changed signal leads to
 * redraw(), which sets the tab, gathers the inputs and rebuilds the page only when they differ
 * from those last drawn. Effects raised by the page come back through perform(), which hands them
 * to the model or its action runner and draws nothing itself.
 */
#include "Window/MainView.h"

#include "Runtime/ActionRunner.h"
#include "Runtime/Copy.h"
#include "Window/PageView.h"
#include "Window/SettingsPages.h"
#include "Window/TasksView.h"
#include "Window/WindowModel.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The tag serves both as the tab's data and as the place written to the model. page() compares
// with the same words as literals, so a new tab needs a branch there too, or it shows the task
// list.
struct Tab {
    const char *tag;
    Copy::Key title;
};
const Tab tabList[] = {{"tasks", Copy::Key::tabTasks}, {"ais", Copy::Key::tabAIs}, {"macs", Copy::Key::tabMacs}, {"general", Copy::Key::tabGeneral}};

// The tabs stand for a segmented control, which the wheel does not turn: scrolling near the top of
// a page must not leave it.
class SegmentTabs final : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // An ignored event travels on to the parent widget instead of ending here.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

} // namespace

MainView::MainView(WindowModel &model, Clock clock, std::function<bool(qint32)> alive, QWidget *parent)
    : QWidget(parent), m_model(model), m_clock(std::move(clock)), m_alive(std::move(alive))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    m_tabs = new SegmentTabs(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    for (const Tab &tab : tabList) {
        const int index = m_tabs->addTab(Copy::text(tab.title));
        m_tabs->setTabData(index, QString::fromLatin1(tab.tag));
    }
    column->addWidget(m_tabs, 0, Qt::AlignLeft);
    m_page = new PageView(this);
    column->addWidget(m_page, 1);
    setMinimumSize(420, 380);

    // Only the user's choice writes the place; the model's place sets the tab under a blocker. A
    // click on the tab already chosen counts too: it leads from a task's detail back to its page.
    const auto choose = [this](int index) {
        // Both signals can report -1: a click beside the tabs, or a bar with no current tab.
        if (index >= 0)
            m_model.setPlace(m_tabs->tabData(index).toString());
    };
    // Connected only after the tabs are added: the first addTab() makes its tab current and emits
    // currentChanged, which would overwrite the model's place with "tasks".
    connect(m_tabs, &QTabBar::tabBarClicked, this, choose);
    connect(m_tabs, &QTabBar::currentChanged, this, choose);
    m_page->onEffect = [this](const Page::Effect &effect) { perform(effect); };
    connect(&m_model, &WindowModel::changed, this, &MainView::redraw);
}

void MainView::showEvent(QShowEvent *event)
{
    // The page column knows its width only now: drawn before, every item would be measured twice.
    QWidget::showEvent(event);
    // redraw() returns early while the view is hidden, so changes made in that time are caught up
    // here.
    redraw();
}

// Gives a tag from tabList for every place: "task:42" belongs to "tasks", "macs" to itself, and an
// unknown place falls back to "tasks".
QString MainView::tabOf(const QString &place)
{
    if (place.startsWith(QStringLiteral("task:")))
        return QStringLiteral("tasks");
    for (const Tab &tab : tabList)
        if (place == QLatin1String(tab.tag))
            return place;
    return QStringLiteral("tasks");
}

Page::Items MainView::page(const WindowModel &model, const QDateTime &now, const std::function<bool(qint32)> &alive)
{
    const QString &place = model.place();
    const QString tab = tabOf(place);
    if (tab == u"ais")
        return AIsView{model}.items(now);
    if (tab == u"macs")
        return MacsView{model}.items();
    if (tab == u"general")
        return GeneralView{model, alive}.items();
    // A task's detail shares its tab with the list, so the prefix is tested again here; mid(5)
    // drops "task:", and "task:42" leaves "42".
    if (place.startsWith(QStringLiteral("task:")))
        return TaskDetailView{model, place.mid(5)}.items();
    return TasksView{model}.items(now);
}

void MainView::redraw()
{
    if (!isVisible())
        return;
    const QString tab = tabOf(m_model.place());
    for (int index = 0; index < m_tabs->count(); ++index)
        if (m_tabs->tabData(index).toString() == tab && m_tabs->currentIndex() != index) {
            // Unblocked, a change from "macs" to "task:42" would emit currentChanged for the tasks
            // tab, and the handler would replace the place with "tasks", losing the detail.
            const QSignalBlocker blocker(m_tabs);
            m_tabs->setCurrentIndex(index);
        }
    // Read once, so the comparison and the page built after it speak of the same moment.
    const QDateTime now = m_clock();
    Inputs drawn = inputs(now);
    if (m_drawn == drawn)
        return;
    m_page->setItems(page(m_model, now, m_alive));
    m_drawn = std::move(drawn);
}

// Collects the values whose change calls for a new page; a model value that a page starts to show
// must be added here, or redraw() will skip its changes. The exact time is included only for the
// "ais" page, which is thus rebuilt whenever the clock has moved. Other pages carry just the date
// in the model's zone, so time alone renews them once a day.
MainView::Inputs MainView::inputs(const QDateTime &now) const
{
    const std::optional<ProblemRecord> &problem = m_model.problem();
    // The process is asked about only for a running record with a positive pid; when it dies, the
    // last input turns false and the next redraw rebuilds the page.
    const bool running = problem && problem->state == u"running" && problem->pid && *problem->pid > 0;
    const bool ais = tabOf(m_model.place()) == u"ais";
    return Inputs{m_model.place(), m_model.snapshot(), m_model.history(), m_model.schedules(), m_model.copied(),
                  m_model.loginItem(), m_model.muted(), problem, m_model.reportsURL, m_model.updateLine(),
                  m_model.zone, now.toTimeZone(m_model.zone).date(), ais ? std::optional(now) : std::nullopt,
                  running && m_alive(*problem->pid)};
}

void MainView::perform(const Page::Effect &effect)
{
    if (const auto *place = std::get_if<Page::SetPlace>(&effect)) {
        m_model.setPlace(place->place);
    } else if (const auto *task = std::get_if<Page::OpenTask>(&effect)) {
        // Builds the form of place that tabOf() and page() recognise by its prefix.
        m_model.setPlace(QStringLiteral("task:") + task->id);
    } else if (const auto *perform = std::get_if<Page::Perform>(&effect)) {
        m_model.actions.perform(perform->action, window());
    } else if (const auto *again = std::get_if<Page::ShowAgain>(&effect)) {
        if (m_model.onShowAgain)
            m_model.onShowAgain(again->settleKey);
    } else if (const auto *call = std::get_if<Page::ScheduleCall>(&effect)) {
        m_model.schedule(call->verb, *call->schedule);
    } else {
        // The last branch takes the effect to be a ModelCall; std::get throws for any alternative
        // not handled above, so a new kind of effect needs its own branch before this one.
        switch (std::get<Page::ModelCall>(effect).operation) {
        case Page::ModelOperation::toggleLogin:
            m_model.toggleLogin();
            break;
        case Page::ModelOperation::toggleMuted:
            m_model.toggleMuted();
            break;
        case Page::ModelOperation::copyDownloadLink:
            m_model.copyDownloadLink();
            break;
        case Page::ModelOperation::showProblemReport:
            m_model.showProblemReport();
            break;
        }
    }
}
