// Opening the application at login, as an XDG autostart entry
// <config home>/autostart/WendraloftMenu.desktop.
#pragma once

#include "DesktopEnvironment.h"

#include <QString>

class LoginItem {
public:
    // "requiresApproval" has no counterpart in autostart entries but keeps the runner's rule whole.
    enum class Status { notRegistered, enabled, requiresApproval };

    virtual ~LoginItem() = default;
    virtual Status status() = 0;
    // Both throw RuntimeError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

class AutostartLoginItem final : public LoginItem {
public:
    // `executable` is what the entry starts (this program by default).
    explicit AutostartLoginItem(DesktopEnvironment environment = DesktopEnvironment::system(),
                                QString executable = QString());

    Status status() override;
    void registerItem() override;
    void unregisterItem() override;

    QString entryPath() const;
    QByteArray entryContents() const;

    // One argument of an Exec= value: double-quoted with the reserved characters escaped,
    // "%" doubled, then escaped as a string value.
    static QString quotedExecArgument(const QString &argument);

private:
    DesktopEnvironment m_environment;
    QString m_executable;
};
