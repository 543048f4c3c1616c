// The parts of the user's session that the desktop services depend on: the environment children
// inherit, the home directory and the XDG folders derived from them. Tests build one by hand.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct DesktopEnvironment {
    QProcessEnvironment environment;
    QString homeDirectory;

    // This process's environment and the home directory from the password database.
    static DesktopEnvironment system();

    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
    QStringList dataDirectories() const;
    // $XDG_CONFIG_HOME, else ~/.config.
    QString configHome() const;
    // An executable named `name` in $PATH, or an empty string.
    QString findExecutable(const QString &name) const;
    // The user's login shell: the password database's, else $SHELL, else /bin/sh.
    QString loginShell() const;
};
