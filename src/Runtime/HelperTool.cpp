/*
 * Builds the argument lists for the helper's tool, its runner script, terminal commands and the
 * service manager, without starting a process itself. Most functions return only what follows the
 * program, which the caller pairs with a path such as the one from `executable`; the update and
 * sign-in commands carry their program as first element. Values are passed on unchecked, so limits
 * and permitted words are the caller's concern.
 */
#include "HelperTool.h"

#include "Support/Paths.h"

namespace HelperTool {

QString executable(const QString &helperRoot)
{
    return Paths::join(helperRoot, QString::fromLatin1(relativePath));
}

QStringList switchArguments(const QString &mode, const QString &kind, const QString &name)
{
    return {QStringLiteral("switch"), mode, kind, name};
}

QStringList shareToolsSetArguments(const QString &tool, bool on)
{
    return {QStringLiteral("share-tools"), QStringLiteral("set"), tool, onOff(on)};
}

QStringList shareToolsSeenArguments()
{
    return {QStringLiteral("share-tools"), QStringLiteral("seen")};
}

QStringList workersArguments(const QString &choice)
{
    return {QStringLiteral("workers"), choice};
}

QStringList smallModelArguments(bool on)
{
    return {QStringLiteral("small-model"), onOff(on)};
}

QStringList autoDelegateArguments(bool on)
{
    return {QStringLiteral("auto-delegate"), onOff(on)};
}

// The text stays one list element, so spaces, quotes and line breaks in it need no escaping. Its
// length is not compared with `profileTextLimit` here.
QStringList profileSetArguments(const QString &executor, const QString &text)
{
    return {QStringLiteral("profile"), QStringLiteral("set"), executor, text};
}

QStringList profileClearArguments(const QString &executor)
{
    return {QStringLiteral("profile"), QStringLiteral("clear"), executor};
}

QStringList installInAppArguments(const QString &runnerScript)
{
    return {runnerScript, QStringLiteral("install"), QStringLiteral("--in-app")};
}

QStringList runServiceArguments(const QString &runnerScript)
{
    return {runnerScript, QStringLiteral("run"), QStringLiteral("--service")};
}

QStringList versionArguments()
{
    return {QStringLiteral("version")};
}

// ---- Problem report, listings and schedules

QStringList reportProblemArguments(bool german, const QString &app, bool noteOnStandardInput)
{
    QStringList arguments{QStringLiteral("report-problem"), QStringLiteral("--lang"),
                          german ? QStringLiteral("de") : QStringLiteral("en")};
    // An empty name drops the option as well as its value, as a lone "--app" would take the next
    // argument for its value.
    if (!app.isEmpty())
        arguments << QStringLiteral("--app") << app;
    // The flag only announces the note; the caller still has to write it to the child's standard
    // input.
    if (noteOnStandardInput)
        arguments << QStringLiteral("--note-stdin");
    return arguments;
}

QStringList tasksListingArguments()
{
    return {QStringLiteral("tasks"), QStringLiteral("--json")};
}

QStringList schedulesListingArguments()
{
    return {QStringLiteral("schedules"), QStringLiteral("--json")};
}

QStringList scheduleArguments(const QString &verb, const QString &scheduleId)
{
    return {QStringLiteral("schedule"), verb, scheduleId};
}

// ----

QStringList updateAppCommand(const QString &homeDirectory, const QString &host)
{
    // The display path starts with "~/"; the rest is relative to the home directory.
    const QString program = Paths::join(homeDirectory, QString::fromLatin1(displayPath).mid(2));
    // With home "/home/u" the program becomes "/home/u/.wendraloft/bin/wendraloft", even when
    // `executable` is used with another root.
    return {program, QStringLiteral("update-app"), host};
}

// A bare program name, so the terminal's own search path decides which one runs.
QStringList claudeSignInCommand()
{
    return {QStringLiteral("claude"), QStringLiteral("auth"), QStringLiteral("login")};
}

QStringList cursorSignInCommand()
{
    return {QStringLiteral("cursor-agent"), QStringLiteral("login")};
}

QString launchAgentTarget(uint userId)
{
    return QStringLiteral("gui/") + QString::number(userId) + u'/' + QString::fromLatin1(launchAgentLabel);
}

// With "-k" launchctl kills a running instance before starting it again; without it a running
// helper would stay as it is.
QStringList kickstartArguments(uint userId)
{
    return {QStringLiteral("kickstart"), QStringLiteral("-k"), launchAgentTarget(userId)};
}

QStringList systemdRestartArguments()
{
    return SystemdLaunchAgent::restartArguments();
}

} // namespace HelperTool
