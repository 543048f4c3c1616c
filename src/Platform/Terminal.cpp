#include "Terminal.h"

#include "ChildProcess.h"
#include "Support/RuntimeError.h"

#include <QFileInfo>

namespace {

// The shell's script is fixed: the command arrives as "$0" and "$@", so nothing in it is ever
// read as shell code. Afterwards the login shell takes over so the window stays open.
const char keepOpenScript[] = "\"$0\" \"$@\"; exec \"$SHELL\" -l";

// Shells that understand the script above; any other login shell gets it through /bin/sh.
bool isPosixShell(const QString &shell)
{
    static const QStringList names = {QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("dash"),
                                      QStringLiteral("zsh"), QStringLiteral("ksh"),  QStringLiteral("mksh"),
                                      QStringLiteral("ash"), QStringLiteral("yash")};
    return names.contains(QFileInfo(shell).fileName());
}

// How each emulator takes a program and its arguments. All of them take the rest of the
// command line as one argument list (none of them re-parses it as a string).
struct Emulator {
    const char *name;
    QStringList before;
};

const QList<Emulator> &knownEmulators()
{
    static const QList<Emulator> emulators = {
        {"x-terminal-emulator", {QStringLiteral("-e")}},
        {"gnome-terminal", {QStringLiteral("--")}},
        {"konsole", {QStringLiteral("-e")}},
        {"xfce4-terminal", {QStringLiteral("-x")}},
        {"mate-terminal", {QStringLiteral("-x")}},
        {"terminator", {QStringLiteral("-x")}},
        {"alacritty", {QStringLiteral("-e")}},
        {"kitty", {}},
        {"foot", {}},
        {"wezterm", {QStringLiteral("start"), QStringLiteral("--")}},
        {"xterm", {QStringLiteral("-e")}},
        {"urxvt", {QStringLiteral("-e")}},
    };
    return emulators;
}

} // namespace

EmulatorTerminal::EmulatorTerminal(DesktopEnvironment environment) : m_environment(std::move(environment)) {}

QStringList EmulatorTerminal::invocation(const QStringList &command) const
{
    if (command.isEmpty())
        return {};
    const QString loginShell = m_environment.loginShell();
    const QString shell = isPosixShell(loginShell) ? loginShell : QStringLiteral("/bin/sh");
    QStringList inner = {shell, QStringLiteral("-l"), QStringLiteral("-c"), QString::fromLatin1(keepOpenScript)};
    inner << command;

    // $TERMINAL names a program (not a command line); it is given the usual "-e".
    const QString chosen = m_environment.environment.value(QStringLiteral("TERMINAL"));
    if (!chosen.isEmpty()) {
        const QString program = chosen.contains(u'/') ? chosen : m_environment.findExecutable(chosen);
        if (!program.isEmpty() && QFileInfo(program).isExecutable()) {
            QString name = QFileInfo(program).fileName();
            for (const Emulator &emulator : knownEmulators()) {
                if (name == QLatin1String(emulator.name))
                    return QStringList{program} + emulator.before + inner;
            }
            return QStringList{program, QStringLiteral("-e")} + inner;
        }
    }
    for (const Emulator &emulator : knownEmulators()) {
        const QString program = m_environment.findExecutable(QString::fromLatin1(emulator.name));
        if (!program.isEmpty())
            return QStringList{program} + emulator.before + inner;
    }
    return {};
}

void EmulatorTerminal::run(const QStringList &command)
{
    QStringList full = invocation(command);
    if (full.isEmpty())
        throw RuntimeError::script(QStringLiteral("No terminal emulator was found."));
    const QString program = full.takeFirst();
    QProcessEnvironment environment = m_environment.environment;
    // The script hands over to $SHELL at the end.
    environment.insert(QStringLiteral("SHELL"), m_environment.loginShell());
    ChildProcess::Options options;
    options.environment = environment;
    ChildProcess::start(program, full, {}, options);
}
