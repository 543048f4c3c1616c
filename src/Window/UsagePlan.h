// Short texts about how much of an AI app's plan is left and used, with numbers and dates in the
// user's language.
#pragma once

#include "Runtime/HelperStatus.h"
#include "Support/ChangeWatch.h"
#include "Window/UsageCopy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace UsagePlan {

// "%d %% left" with the plan left; none when the usage or its `left` is missing or not finite.
std::optional<QString> left(const std::optional<PlanUsage> &usage);
// The windows in file order, then today's and the 30 days' figures; empty without a usage.
QStringList lines(const std::optional<PlanUsage> &usage, const QDateTime &now,
                  const QTimeZone &zone = QTimeZone::systemTimeZone());
// One window's share used, with its reset time while that lies ahead.
QString window(const PlanUsage::Window &window, const QDateTime &now,
               const QTimeZone &zone = QTimeZone::systemTimeZone());
// "session" and "monthly" have their own names; every other kind is the week.
QString windowName(const std::optional<QString> &kind);
// The reset time as the hour on the same day in `zone`, a weekday and hour within 6 days, else a date.
QString when(const QDateTime &reset, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The moments from which `lines` may read otherwise than at `now`: a reset reached, a reset
// coming within 6 days, and the end of the day in `zone`.
void watchChanges(const std::optional<PlanUsage> &usage, const QDateTime &now, const QTimeZone &zone,
                  ChangeWatch &watch);
// A period's tokens, API value and main model; none without a positive token count.
std::optional<QString> period(UsageCopy::Key label, const std::optional<PlanUsage::Period> &period,
                              const std::optional<QList<PlanUsage::ModelUse>> &top);
// A token count in thousands, millions or billions, without grouping.
QString compact(double count);
// An amount in US dollars: whole above 10, else with two decimals.
QString dollars(double amount);

} // namespace UsagePlan
