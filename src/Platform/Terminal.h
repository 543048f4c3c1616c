// A new terminal window running one command in the user's login shell; the window stays open
// with an interactive shell afterwards. The command travels as separate arguments, never as
// shell text.
#pragma once

#include "DesktopEnvironment.h"

#include <QStringList>

class Terminal {
public:
    virtual ~Terminal() = default;
    // Throws RuntimeError when no terminal emulator can be started.
    virtual void run(const QStringList &command) = 0;
};

class EmulatorTerminal final : public Terminal {
public:
    explicit EmulatorTerminal(DesktopEnvironment environment = DesktopEnvironment::system());
    void run(const QStringList &command) override;

    // The emulator's program and the full argument list that runs `command`, or an empty list
    // when no emulator is installed.
    QStringList invocation(const QStringList &command) const;

private:
    DesktopEnvironment m_environment;
};
