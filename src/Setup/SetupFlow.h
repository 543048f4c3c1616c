// The setup window's decisions that need no window: its steps and the account test the menu shares.
#pragma once

#include "Runtime/StatusReader.h"

// The window's three steps; the raw value is the number shown and the one that selects a step.
enum class SetupStep { account = 1, ai = 2, mac = 3 };

namespace SetupFlow {

// Set once the user has gone through the setup window to its end.
inline const QString completedKey = QStringLiteral("wendraloft.setupWindowCompleted");

// Signed in and this machine connected: the signal is not red and the helper's state is "running".
bool accountDone(const Snapshot &snapshot);

} // namespace SetupFlow
