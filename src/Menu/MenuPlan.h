// Turns a judged status snapshot into the menu's rows and the short pill text beside the flame.
// Pure: results depend only on the arguments and the user's preferred language.
#pragma once

#include "Runtime/HelperStatus.h"
#include "Runtime/MenuEntry.h"
#include "Runtime/ShareTools.h"
#include "Runtime/StatusReader.h"
#include "Setup/SetupRunnerState.h"
#include "Window/ProblemPlan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <initializer_list>
#include <optional>

namespace MenuPlan {

// Rows per list: needs-you section, running submenu, done-today submenu.
inline constexpr qsizetype listLimit = 5;
// Seconds after its end during which a task still shows as just done.
inline constexpr qint64 justDoneSeconds = 20;

enum class Tone { none, needsYou, done, running };

struct Pill {
    QString text;
    Tone tone = Tone::none;
    bool operator==(const Pill &) const = default;
};

// The whole menu below the controller's header. `setup` counts as failed when it finished with a
// code other than 0; `zone` decides "today" and the clock times shown.
QList<MenuEntry> entries(const Snapshot &snapshot, const QDateTime &now, const SetupRunnerState &setup,
                         bool hasAgent, const std::optional<ProblemRecord> &problem,
                         const std::optional<QString> &update, bool setupOpen,
                         const std::optional<SharedToolsState> &sharedTools, std::optional<bool> smallModel,
                         const QTimeZone &zone = QTimeZone::systemTimeZone());

// An empty text means no pill; its tone is then `none`. With a watch, the moments at which the
// just-done window opens or closes and "today" ends are noted there, when the pill read them.
Pill pill(const Snapshot &snapshot, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone(),
          ChangeWatch *watch = nullptr);

QList<MenuEntry> needsYou(const std::optional<HelperStatus> &status);
QList<MenuEntry> running(const std::optional<HelperStatus> &status, const QDateTime &now);
QList<MenuEntry> done(const std::optional<HelperStatus> &status, const QDateTime &now,
                      const QTimeZone &zone = QTimeZone::systemTimeZone());
// All of the status's done tasks that ended on the calendar day of `now` in `zone`, newest first;
// equal end times keep their order in the file.
QList<DoneTask> doneToday(const std::optional<HelperStatus> &status, const QDateTime &now, const QTimeZone &zone);

// The connection rows, the app rows with their update rows, then the progress line or the
// update-all row.
QList<MenuEntry> yourAIs(const std::optional<HelperStatus> &status, const std::optional<QString> &update,
                         const QTimeZone &zone = QTimeZone::systemTimeZone());
std::optional<MenuEntry> workers(const std::optional<HelperStatus> &status);
std::optional<MenuEntry> profiles(const std::optional<HelperStatus> &status);

// The present, non-empty parts joined by one space.
QString join(std::initializer_list<std::optional<QString>> parts);
// The display name of the app that owns a link scheme; exact keys, anything else unchanged.
QString appOfScheme(const QString &scheme);

} // namespace MenuPlan
