/*
 * Runs one problem report at a time, from the question to the result notification. start() asks
 * for a note and an app, launch() starts the tool and remembers the record as it stood, and
 * finished() compares the record with that one to decide whether there is a result to tell. Two
 * flags guard against a second run: one while the question is open, one while the child lives. The
 * record file is read afresh on every query, so a run left over from an earlier start of the
 * application is noticed too.
 */
#include "Window/ProblemReporter.h"

#include "Menu/Notifications.h"
#include "Platform/Alerts.h"
#include "Platform/ChildProcess.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/HelperTool.h"
#include "Support/Language.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/TextFormat.h"
#include "Window/ProblemCopy.h"

#include <QPointer>
#include <QTimer>

namespace {

constexpr int changeDelayMs = 1000;

// The name of an app id in the question.
QString displayName(const QString &id)
{
    return id == QStringLiteral("claude") ? QStringLiteral("Claude Code") : QStringLiteral("Codex");
}

} // namespace

ProblemReporter::Services ProblemReporter::Services::standard()
{
    Services services;
    services.alive = StatusReader::processAlive;
    return services;
}

// latestURL is built from reportsURL, which works because the header declares reportsURL first:
// members are initialised in order of declaration, not in the order written here.
ProblemReporter::ProblemReporter(const Configuration &configuration, Notifications &notifications, Services services,
                                 QObject *parent)
    : QObject(parent),
      reportsURL(Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("reports"))),
      latestURL(Paths::join(reportsURL, QStringLiteral("latest.json"))),
      helper(HelperTool::executable(configuration.helperRoot)), m_notifications(notifications),
      m_services(std::move(services))
{
}

std::optional<ProblemRecord> ProblemReporter::running() const
{
    const auto record = ProblemRecord::read(latestURL);
    // While the own child runs, the record is returned whatever its state, so until the tool
    // writes, it can still be the previous run's. Callers should take a result here as "a run is
    // on", not as its outcome.
    if (m_childRunning) {
        if (record)
            return record;
        ProblemRecord bare;
        bare.state = QStringLiteral("running");
        return bare;
    }
    // Without a liveness test, a record left by another process never counts as running.
    if (m_services.alive && ProblemPlan::live(record, m_services.alive))
        return record;
    return std::nullopt;
}

void ProblemReporter::start(const Snapshot &snapshot)
{
    // A click on the menu or a notification while the question is open must not start a second run.
    if (m_asking || running())
        return;
    const QStringList ready = ProblemPlan::apps(snapshot.status);

    Alerts::InputAlert question;
    question.message = ProblemCopy::text(ProblemCopy::Key::title);
    if (ready.isEmpty()) {
        question.informativeText = ProblemCopy::text(ProblemCopy::Key::bodyNoApp);
    } else {
        const QString name = displayName(ready.first());
        question.informativeText = TextFormat::format(ProblemCopy::text(ProblemCopy::Key::body), {name, name, name});
    }
    question.placeholder = ProblemCopy::text(ProblemCopy::Key::notePlaceholder);
    question.field = Alerts::InputAlert::Field::line;
    question.activate = true;
    // The answer is an index into this list, so its meaning depends on how many apps are ready: 0
    // is always "check", while 1 is the second app when there are two and cancel otherwise. A
    // button added here shifts the indices tested below.
    question.buttons << ProblemCopy::text(ProblemCopy::Key::check);
    if (ready.size() >= 2)
        question.buttons << TextFormat::format(ProblemCopy::text(ProblemCopy::Key::checkWith), {displayName(ready.at(1))});
    question.buttons << ProblemCopy::text(ProblemCopy::Key::cancel);

    // The reporter can be destroyed while the alert waits for its answer. After that no member may
    // be touched, not even to clear m_asking.
    const QPointer<ProblemReporter> self(this);
    m_asking = true;
    const Alerts::InputAnswer answer = alerts().runInput(question);
    if (!self)
        return;
    m_asking = false;

    // With no ready app, "check" still launches, and the tool gets an empty app name.
    std::optional<QString> app;
    if (answer.button == 0) {
        if (!ready.isEmpty())
            app = ready.first();
    } else if (answer.button == 1 && ready.size() >= 2) {
        app = ready.at(1);
    } else {
        return;
    }
    launch(ProblemPlan::arguments(app, answer.text, Language::prefersGerman()), ProblemPlan::note(answer.text));
}

void ProblemReporter::launch(const QStringList &arguments, const QString &note)
{
    if (!RegularFile::isExecutable(helper)) {
        ActionRunner::showError(RuntimeError::script(ProblemCopy::text(ProblemCopy::Key::notSetUp)), alerts());
        return;
    }
    // Read before the tool starts: read afterwards, it might already be the new run's record, and
    // finished() would take the result for an old one.
    const auto before = ProblemRecord::read(latestURL);
    ChildProcess::Options options;
    options.standardInput = note.toUtf8();
    const QPointer<ProblemReporter> self(this);
    try {
        // The child can outlive the reporter, hence the guarded pointer in the callback.
        ChildProcess::start(
            helper, arguments,
            [self](const ChildProcess::Result &) {
                if (self)
                    self->finished();
            },
            options);
    } catch (const RuntimeError &error) {
        ActionRunner::showError(error, alerts());
        return;
    }
    // Set only once the start has succeeded, so a throw leaves no run marked as under way. The end
    // callback has to come after this point, because finished() clears both again.
    m_recordAtStart = before;
    m_childRunning = true;
    // With `this` as context, the timer is dropped when the reporter is destroyed first.
    QTimer::singleShot(changeDelayMs, this, [this] {
        if (onChange)
            onChange();
    });
}

void ProblemReporter::finished()
{
    // Cleared before onChange is called, so that a listener asking running() no longer finds this
    // child.
    m_childRunning = false;
    auto record = ProblemRecord::read(latestURL);
    // A tool that ended without writing leaves the last run's record; its result was told then.
    if (record == m_recordAtStart)
        record.reset();
    m_recordAtStart.reset();
    // A changed record that is neither "done" nor "failed" gives no notice and ends the run
    // silently.
    if (record) {
        if (const auto notice = ProblemPlan::notice(*record))
            m_notifications.send(*notice);
    }
    if (onChange)
        onChange();
}

Alerts &ProblemReporter::alerts() const
{
    return m_services.alerts ? *m_services.alerts : Alerts::current();
}
