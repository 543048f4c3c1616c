// The progress file of the update of all AI apps, and the texts built from it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// One app's result in the progress file.
struct UpdateEntry {
    std::optional<QString> app;
    std::optional<QString> name;
    std::optional<QString> outcome;
    std::optional<QString> before;
    std::optional<QString> after;
    std::optional<QString> detail;
    std::optional<QString> state;

    bool operator==(const UpdateEntry &) const = default;
};

// The helper's update-all.json; only `schemaVersion` is required.
struct UpdateProgress {
    qint64 schemaVersion = 0;
    std::optional<qint32> pid;
    std::optional<QString> phase;
    std::optional<QString> startedAt;
    std::optional<QString> until;
    std::optional<QString> current;
    std::optional<qint64> waitingFor;
    std::optional<QList<UpdateEntry>> apps;

    bool operator==(const UpdateProgress &) const = default;

    // The phases of a run that is still going.
    static const QSet<QString> &activePhases();
    // None when the bytes are not a JSON object, `schemaVersion` is missing, or any known key
    // (list elements included) holds a value of the wrong type.
    static std::optional<UpdateProgress> decode(const QByteArray &bytes);
};

namespace UpdateReport {

// The update's own name table; an unknown id comes back unchanged, no id gives the "unknown" text.
QString appName(const std::optional<QString> &app);
// The one-line text of a running update.
QString progressLine(const std::optional<UpdateProgress> &progress);
// One app's result line.
QString line(const UpdateEntry &entry);

// The result notification's texts.
struct Summary {
    QString title;
    QString body;
    bool operator==(const Summary &) const = default;
};
// The progress counts only when its own start lies no more than 5 seconds before `startedAt`; the
// exit code and last line tell the failure when it does not count or the run did not end.
Summary summary(const std::optional<UpdateProgress> &progress, const QDateTime &startedAt, qint32 code,
                const QString &lastLine);

} // namespace UpdateReport
