// Files a problem report through the helper: asks the user for an optional note, starts the tool's
// report-problem with the note on its standard input, and posts the record's result when it ends.
#pragma once

#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Window/ProblemPlan.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Alerts;
class Notifications;

class ProblemReporter final : public QObject {
    Q_OBJECT
public:
    struct Services {
        // None: the process-wide alerts at the time of each alert.
        std::shared_ptr<Alerts> alerts;
        // Whether a report run of an earlier start of the application still lives.
        StatusReader::Alive alive;

        static Services standard();
    };

    ProblemReporter(const Configuration &configuration, Notifications &notifications, Services services = Services::standard(),
                    QObject *parent = nullptr);

    const QString reportsURL;
    const QString latestURL;
    const QString helper;
    // Called 1 second after every started run, and when it has ended.
    std::function<void()> onChange;

    // The run in progress: this reporter's own child with whatever record the file holds (a bare
    // "running" one without a file), else a "running" record whose process lives; otherwise none.
    std::optional<ProblemRecord> running() const;

    // Asks for the note and starts a run; nothing while a run is in progress or the question is open.
    void start(const Snapshot &snapshot);

    // Starts the tool with `arguments`, writing `note` to its standard input.
    void launch(const QStringList &arguments, const QString &note);

private:
    void finished();
    Alerts &alerts() const;

    Notifications &m_notifications;
    Services m_services;
    bool m_childRunning = false;
    bool m_asking = false;
    // The record as it stood when the run started: the tool has not answered while it is unchanged.
    std::optional<ProblemRecord> m_recordAtStart;
};
