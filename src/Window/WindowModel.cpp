/*
 * Holds the state the main window's pages are built from and carries out what their controls ask
 * for. Each setter stores its value and goes through publish(), which gathers changes into one
 * queued signal. Listings run the helper as a child process, decode its answer on a pool thread
 * and come back to the main thread to be applied through a setter. Changing a schedule ends by
 * loading the schedules again, so the list follows the helper's answer and not a guess. In a dry
 * run no helper process is started here.
 */
#include "Window/WindowModel.h"

#include "Menu/Notifications.h"
#include "Platform/Alerts.h"
#include "Platform/Clipboard.h"
#include "Platform/Defaults.h"
#include "Platform/FileReveal.h"
#include "Platform/LoginItem.h"
#include "Runtime/Action.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Copy.h"
#include "Runtime/Endpoints.h"
#include "Runtime/HelperTool.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/TextFormat.h"
#include "Window/WindowPlan.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

// No alerts are set here, so alerts() falls back to the current ones.
WindowModel::Services WindowModel::Services::standard()
{
    Services services;
    services.clipboard = Clipboard::standard();
    services.reveal = FileReveal::standard();
    services.defaults = Defaults::standard();
    services.clock = [] { return QDateTime::currentDateTimeUtc(); };
    return services;
}

WindowModel::WindowModel(const Snapshot &snapshot, const QString &place, ActionRunner &actions, const QString &helper,
                         bool dryRun, Services services, QObject *parent)
    : QObject(parent), actions(actions), helper(helper), dryRun(dryRun), m_services(std::move(services)),
      m_snapshot(snapshot), m_place(place)
{
    // The two switches are assigned directly, since nothing can be connected to the signal during
    // construction. Reading the login item needs the dry-run flag and the actions, which the
    // initialiser list has already set.
    m_loginItem = readLoginItem();
    m_muted = m_services.defaults && m_services.defaults->boolValue(Notifications::mutedKey);
}

// ---- Published fields

void WindowModel::publish()
{
    if (m_publishing)
        return;
    m_publishing = true;
    // The signal waits for the event loop, so several setters called in a row cause one redraw
    // notice. With the model as context, the call is dropped if the model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a setter called by a receiver queues another
            // notice instead of being swallowed.
            m_publishing = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void WindowModel::setSnapshot(const Snapshot &snapshot)
{
    m_snapshot = snapshot;
    publish();
}

void WindowModel::setPlace(const QString &place)
{
    m_place = place;
    publish();
}

void WindowModel::setHistory(const QList<WindowTask> &history)
{
    m_history = history;
    publish();
}

void WindowModel::setSchedules(const std::optional<QList<Schedule>> &schedules)
{
    m_schedules = schedules;
    publish();
}

void WindowModel::setCopied(bool copied)
{
    m_copied = copied;
    publish();
}

void WindowModel::setLoginItem(bool loginItem)
{
    m_loginItem = loginItem;
    publish();
}

void WindowModel::setMuted(bool muted)
{
    m_muted = muted;
    publish();
}

void WindowModel::setProblem(const std::optional<ProblemRecord> &problem)
{
    m_problem = problem;
    publish();
}

void WindowModel::setUpdateLine(const std::optional<QString> &updateLine)
{
    m_updateLine = updateLine;
    publish();
}

// ---- Listings

void WindowModel::loadHistory()
{
    // The decoder runs off the main thread and must not touch the model; it returns a function
    // that does so later. An empty function means an unreadable answer and leaves the history as
    // it was.
    list(HelperTool::tasksListingArguments(), &WindowModel::m_historyOrder,
         [](const QByteArray &bytes) -> std::function<void(WindowModel &)> {
             auto answer = HistoryAnswer::decode(bytes, historyLimit);
             if (!answer)
                 return {};
             return [tasks = std::move(answer->tasks)](WindowModel &model) { model.setHistory(tasks); };
         });
}

void WindowModel::loadSchedules()
{
    list(HelperTool::schedulesListingArguments(), &WindowModel::m_schedulesOrder,
         [](const QByteArray &bytes) -> std::function<void(WindowModel &)> {
             auto answer = SchedulesAnswer::decode(bytes, schedulesLimit);
             if (!answer)
                 return {};
             return [schedules = std::move(answer->schedules)](WindowModel &model) { model.setSchedules(schedules); };
         });
}

void WindowModel::list(const QStringList &arguments, ListingOrder WindowModel::*order, Decode decode)
{
    if (dryRun || !RegularFile::isExecutable(helper))
        return;
    // Numbers are given out per kind of listing, so a history answer never outdates a schedules
    // answer.
    const quint64 number = ++(this->*order).started;
    const QPointer<WindowModel> self(this);
    ChildProcess::Options options;
    options.captureStandardOutput = true;
    options.keepLimit = listingOutputLimit;
    // A tool that writes on past the bound is ended at once rather than read on the main thread.
    options.endWhenOverLimit = true;
    try {
        ChildProcess::start(
            helper, arguments,
            [self, order, number, decode = std::move(decode)](const ChildProcess::Result &result) {
                // A listing cut at the limit is dropped whole rather than shown in part.
                if (!self || !result.succeeded() || result.truncated)
                    return;
                QThreadPool::globalInstance()->start([self, order, number, decode, bytes = result.standardOutput] {
                    auto apply = decode(bytes);
                    if (!apply)
                        return;
                    // The application object is the target because the model may be gone by now,
                    // and the guarded pointer is to be followed on the main thread only.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, order, number, apply = std::move(apply)] {
                            // An answer older than the last one applied is dropped: if listing 2
                            // arrives before listing 1, applied is 2 and 1 is ignored. A failed
                            // listing never raises applied, so an earlier one can still count.
                            if (!self || number <= (self.data()->*order).applied)
                                return;
                            (self.data()->*order).applied = number;
                            apply(*self);
                        },
                        Qt::QueuedConnection);
                });
            },
            options);
    } catch (const RuntimeError &) {
        // A listing that cannot start leaves the list as it is, silently.
    }
}

// ---- Schedules

void WindowModel::schedule(const QString &verb, const Schedule &schedule)
{
    if (verb != QStringLiteral("pause") && verb != QStringLiteral("resume") && verb != QStringLiteral("remove"))
        return;
    // The id goes to the helper as an argument, so it first has to pass the same check as the id
    // in a task place.
    if (!Action::validPlace(QStringLiteral("task:") + schedule.schedule_id))
        return;
    if (verb == QStringLiteral("remove")) {
        Alerts::Alert question;
        question.message = TextFormat::format(Copy::text(Copy::Key::removeScheduleTitle),
                                              {schedule.name.value_or(Copy::text(Copy::Key::schedules))});
        question.informativeText = Copy::text(Copy::Key::removeScheduleBody);
        question.buttons = {Copy::text(Copy::Key::removeSchedule), Copy::text(Copy::Key::cancel)};
        question.parent = window;
        // Button 0 is the removal; any other answer leaves the schedule alone. The question comes
        // before the dry-run branch, so a dry run asks it too.
        if (alerts().run(question) != 0)
            return;
    }
    if (dryRun) {
        actions.output(QStringLiteral("DRY_RUN schedule ") + verb + u' ' + schedule.schedule_id);
        return;
    }
    ChildProcess::Options options;
    options.captureStandardError = true;
    options.keepLimit = ActionRunner::standardErrorLimit;
    const QPointer<WindowModel> self(this);
    // The alerts and the window are captured apart from the model, so a failure can still be shown
    // after the model is gone.
    const std::shared_ptr<Alerts> shown = m_services.alerts;
    const QPointer<QWidget> over = window;
    try {
        ChildProcess::start(
            helper, HelperTool::scheduleArguments(verb, schedule.schedule_id),
            [self, shown, over](const ChildProcess::Result &result) {
                if (ActionRunner::applicationQuitting())
                    return;
                if (!result.succeeded()) {
                    ActionRunner::showError(RuntimeError::script(ActionRunner::failureReason(result)),
                                            shown ? *shown : Alerts::current(), over);
                }
                // The list is loaded again after a failure as well, since the schedule's real
                // state is then uncertain.
                if (self)
                    self->loadSchedules();
            },
            options);
    } catch (const RuntimeError &error) {
        ActionRunner::showError(error, alerts(), window);
    }
}

// ---- Switches

bool WindowModel::readLoginItem() const
{
    // A dry run reads as switched off without asking the system.
    return !dryRun && actions.loginItem().status() == LoginItem::Status::enabled;
}

void WindowModel::toggleLogin()
{
    actions.perform(Action::loginItem(), window);
    // The state is read back instead of flipped, so a change that did not take effect is not shown
    // as done.
    setLoginItem(readLoginItem());
}

void WindowModel::toggleMuted()
{
    Defaults &defaults = *m_services.defaults;
    // The stored value is what gets flipped, and it is read back afterwards, so the published
    // field follows the settings even if they were changed elsewhere.
    defaults.setValue(Notifications::mutedKey, !defaults.boolValue(Notifications::mutedKey));
    setMuted(defaults.boolValue(Notifications::mutedKey));
}

void WindowModel::copyDownloadLink()
{
    m_services.clipboard->setText(Endpoints::current().site().toString());
    setCopied(true);
}

// ---- Problem record

void WindowModel::loadProblem()
{
    if (!reportsURL) {
        setProblem(std::nullopt);
        return;
    }
    setProblem(ProblemRecord::read(Paths::join(*reportsURL, QStringLiteral("latest.json"))));
}

void WindowModel::showProblemReport()
{
    if (!reportsURL)
        return;
    // The folder is derived from the record that loadProblem() stored, so that has to run first.
    const auto folder = ProblemPlan::reportFolder(m_problem, *reportsURL);
    if (!folder)
        return;
    // The folder's name comes from the helper's file: it must still lie in the reports directory once
    // links are resolved, and hold a report that is a plain file.
    const QString reports = QFileInfo(*reportsURL).canonicalFilePath();
    const QFileInfo folderInfo(*folder);
    const QString canonical = folderInfo.canonicalFilePath();
    // The canonical path is empty for something that does not exist. The added slash keeps a
    // sibling out: with "/a/reports", the folder "/a/reports2/x" does not match.
    if (reports.isEmpty() || !folderInfo.isDir() || !canonical.startsWith(reports + u'/'))
        return;
    const QString report = Paths::join(canonical, QStringLiteral("report.md"));
    const QFileInfo reportInfo(report);
    // isFile() follows links, so a link to a plain file would pass without the separate test.
    if (reportInfo.isSymLink() || !reportInfo.isFile())
        return;
    m_services.reveal->reveal(report, canonical);
}

QList<WindowTask> WindowModel::tasks() const
{
    // Services put together without a clock fall back to the system time. The list is merged anew
    // on each call, so callers should keep the result while they use it.
    const QDateTime now = m_services.clock ? m_services.clock() : QDateTime::currentDateTimeUtc();
    return WindowPlan::tasks(m_snapshot.status, m_history, m_snapshot.hidden, now, zone);
}

Alerts &WindowModel::alerts() const
{
    return m_services.alerts ? *m_services.alerts : Alerts::current();
}
