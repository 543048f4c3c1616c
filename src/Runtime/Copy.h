// The main text table of the menu, the windows and the notifications, with the display names of
// AI apps and AI families.
#pragma once

#include "Support/TextTable.h"

// clang-format off
#define WENDRALOFT_COPY_KEYS(X) \
    X(ready)    X(working)    X(attention)    X(offline) \
    X(needsYou)    X(running)    X(apps)    X(connections) \
    X(signedOut)    X(limitUntil)    X(limited)    X(notInstalled) \
    X(unknown)    X(reconnect)    X(reconnectMenu)    X(restart) \
    X(setup)    X(loginItem)    X(quit)    X(ballAt) \
    X(minutes)    X(countOne)    X(countMany)    X(pillNeedsMany) \
    X(pillDone)    X(pillDoneAny)    X(missing)    X(unreadable) \
    X(outdated)    X(invalidPID)    X(unsupported)    X(helperStopped) \
    X(disconnected)    X(connectMac)    X(installTitle)    X(installBody) \
    X(install)    X(cancel)    X(errorTitle)    X(actionFailed) \
    X(settingUp)    X(settingUpBody)    X(setupSuccess)    X(setupTimeout) \
    X(setupFailed)    X(modelUnavailable)    X(modelUnavailableAny)    X(modelNotification) \
    X(signedOutNotification)    X(helperNotification)    X(removedNotification)    X(serverNotification) \
    X(updateNow)    X(updateApp)    X(updateAll)    X(updatingAll) \
    X(updatingApp)    X(updateWaiting)    X(updateChecking)    X(updateDoneTitle) \
    X(updateBusy)    X(updateFailed)    X(updateNoApps)    X(updateLineUpdated) \
    X(updateLineCurrent)    X(updateLineApp)    X(updateLineNoUpdater)    X(updateLineFailed) \
    X(doneToday)    X(yourAIs)    X(givesTasks)    X(thisMac) \
    X(off)    X(readOnly)    X(runningCount)    X(answerIn) \
    X(doneAt)    X(allTasks)    X(settings)    X(account) \
    X(connectAnother)    X(turnOffTitle)    X(turnOffBody)    X(turnOff) \
    X(turnOnHint)    X(readOnlyTitle)    X(readOnlyBody)    X(setReadOnly) \
    X(allowTasks)    X(schedules)    X(noSchedules)    X(schedulePaused) \
    X(nextRun)    X(pauseSchedule)    X(resumeSchedule)    X(removeSchedule) \
    X(removeScheduleTitle)    X(removeScheduleBody)    X(windowTitle)    X(tabTasks) \
    X(tabAIs)    X(tabMacs)    X(tabGeneral)    X(back) \
    X(nothingNeedsYou)    X(nothingRuns)    X(nothingDone)    X(keptNote) \
    X(stopHint)    X(openChat)    X(fromApp)    X(stateRunning) \
    X(stateDone)    X(stateNeedsYou)    X(ballWith)    X(macOnline) \
    X(macOffline)    X(thisMacSuffix)    X(addMac)    X(linkCopied) \
    X(helperVersion)    X(notifications)    X(notificationsDetail)    X(accountRow) \
    X(accountDetail)    X(signIn)    X(turnOn)    X(sharedTools) \
    X(sharedToolsLine)    X(sharedToolsNew)    X(sharedToolsSeen)    X(toolComputerUse) \
    X(toolComputerHistory)    X(toolSkills)    X(toolAsTask)    X(setupToolsTitle) \
    X(setupToolsBody)    X(workers)    X(workersAutomatic)    X(workersOnly) \
    X(workersCustom)    X(workersHint)    X(smallModel)    X(smallModelDetail) \
    X(autoDelegate)    X(autoDelegateDetail)    X(profiles)    X(profileNone) \
    X(profileByYou)    X(profileByAI)    X(profilesHint)    X(profileTitle) \
    X(profileBody)    X(profilePlaceholder)    X(profileSave)    X(profileRewrite)
// clang-format on

namespace Copy {

WENDRALOFT_TEXT_TABLE(WENDRALOFT_COPY_KEYS)

// The display name of an AI app on this machine, by the helper's id; an unknown id unchanged.
QString appName(const QString &id);
// The display name of an AI family that connects to the service; an unknown id unchanged.
QString familyName(const QString &id);

} // namespace Copy
