// The setup window's decisions that need no window: its steps, the app rows of the third step, the
// per-family answers of the second, and where the first task goes. Every function is pure; only the
// texts also follow the user's language.
#pragma once

#include "Runtime/Action.h"
#include "Runtime/StatusReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The window's three steps; the raw value is the number shown and the one that selects a step.
enum class SetupStep { account = 1, ai = 2, mac = 3 };

// One AI app on this machine as the third step shows it.
struct SetupAppRow {
    enum class Kind { ready, needsUpdate, signedOut, limited, notInstalled, unknown };

    // The app's id from the status record, never empty.
    QString host;
    QString title;
    QString detail;
    Kind kind = Kind::unknown;
    // What the row's button does; none: the row has no button.
    std::optional<Action> action;

    // The title of the row's button, or none.
    std::optional<QString> actionTitle() const;

    // The kind's own name ("needsUpdate").
    static QString kindName(Kind kind);

    bool operator==(const SetupAppRow &) const = default;
};

namespace SetupFlow {

// Set once the user has gone through the setup window to its end.
inline const QString completedKey = QStringLiteral("wendraloft.setupWindowCompleted");

// The AI families offered on the second step, in order; a family's index is its tile's tag.
const QStringList &assistants();
// The Grok Bot app's own link.
QUrl grokBotApp();

// One row from a status record; none for a record without a host.
std::optional<SetupAppRow> row(const HostApp &app);
// The rows of the status's apps in file order.
QList<SetupAppRow> rows(const Snapshot &snapshot);

// Signed in and this machine connected: the signal is not red and the helper's state is "running".
bool accountDone(const Snapshot &snapshot);
// The status holds a connection of this family whose state is "connected"; the signal does not matter.
bool connected(const QString &family, const Snapshot &snapshot);
// The step a newly opened window shows.
SetupStep firstOpenStep(const Snapshot &snapshot);
// "Found your projects: …", or none when the status names no project.
std::optional<QString> projectsLine(const std::optional<HelperStatus> &status);

// The line under a family's tile; any unknown family gets Grok Bot's.
QString tileDetail(const QString &family);
// What to do in the outside app once its connect link has opened; none for Claude and unknown families.
std::optional<QString> guide(const QString &family);
// What the connect button puts on the clipboard: the MCP address or the Grok Bot sentence.
std::optional<QString> clipboard(const QString &family);

// Whether the application runs from a place the system keeps: on Linux below /opt/, /usr/, or the
// home's Applications or .local folder.
bool isInstalled(const QString &bundlePath, const QString &home);

// The display name of the app that the first task goes to.
QString firstTaskApp(const QList<SetupAppRow> &rows);
// The web chat that starts with the first-task sentence: Claude's and ChatGPT's; none for the others.
std::optional<QUrl> firstTaskURL(const std::optional<QString> &family, const QString &sentence);

} // namespace SetupFlow
