// The setup window's text table, also the source of the menu's finish-setup row.
#pragma once

#include "Support/TextTable.h"

// clang-format off
#define WENDRALOFT_SETUP_COPY_KEYS(X) \
    X(windowTitle)    X(stepOf)    X(back)    X(continueButton) \
    X(done)    X(tryAgain)    X(welcomeTitle)    X(welcomeBody) \
    X(signIn)    X(signInNote)    X(waitingTitle)    X(waitingBody) \
    X(accountDone)    X(accountFailed)    X(aiTitle)    X(aiBody) \
    X(connect)    X(connectOpened)    X(aiConnected)    X(skip) \
    X(tileClaude)    X(tileChatGPT)    X(tileCursor)    X(tileGrok) \
    X(tileGoogle)    X(macTitle)    X(macBody)    X(macNote) \
    X(doneNote)    X(noAppReady)    X(ready)    X(updateNow) \
    X(signInApp)    X(notInstalled)    X(notInstalledDetail)    X(signedOutTitle) \
    X(signedOutDetail)    X(outdatedTitle)    X(outdatedDetail)    X(outdatedDetailPlan) \
    X(limitedDetail)    X(modelDetail)    X(signedInDetail)    X(unknownDetail) \
    X(noApps)    X(menuOpen)    X(moveTitle)    X(moveBody) \
    X(openApplications)    X(quitApp)    X(guideChatGPT)    X(guideGrok) \
    X(guideCursor)    X(guideGoogle)    X(firstTask)    X(firstTaskCopied) \
    X(firstTaskSentence)    X(projectsFound)    X(projectsMore)
// clang-format on

namespace SetupCopy {

// Expands the key list above into the Key enumeration and the text lookup, which the setup code
// uses as SetupCopy::Key::ready and SetupCopy::text(key). The list is passed by name, without
// arguments, so that the table macro can apply its own X to the entries. A new text begins as a
// new X(...) entry; if it goes on a line after the last one, the line before it needs a backslash.
WENDRALOFT_TEXT_TABLE(WENDRALOFT_SETUP_COPY_KEYS)

} // namespace SetupCopy
