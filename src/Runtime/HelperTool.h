// What the application passes to the helper's command-line tool and to the helper's service manager
// entry. Every command is an argument list handed straight to the child; nothing goes through a shell.
#pragma once

#include "Platform/LaunchAgent.h"

#include <QString>
#include <QStringList>

namespace HelperTool {

// The tool below the helper root.
inline constexpr char relativePath[] = "bin/wendraloft";
// How the tool is named in dry-run texts and in commands typed into a terminal, whatever the
// configured helper root.
inline constexpr char displayPath[] = "~/.wendraloft/bin/wendraloft";
// The longest profile text the tool stores, in characters as the user sees them.
inline constexpr int profileTextLimit = 400;

QString executable(const QString &helperRoot);

// Subcommands run as a child of the application.
QStringList switchArguments(const QString &mode, const QString &kind, const QString &name); // mode "off" or "read"
QStringList shareToolsSetArguments(const QString &tool, bool on);
QStringList shareToolsSeenArguments();
QStringList workersArguments(const QString &choice);
QStringList smallModelArguments(bool on);
QStringList autoDelegateArguments(bool on);
QStringList profileSetArguments(const QString &executor, const QString &text);
QStringList profileClearArguments(const QString &executor);

// The runner script's own commands, run by the Node runtime with the script's path first.
QStringList installInAppArguments(const QString &runnerScript); // [script, "install", "--in-app"]
QStringList runServiceArguments(const QString &runnerScript); // [script, "run", "--service"]
// The installed runner's version, asked through the tool.
QStringList versionArguments(); // ["version"]

// The problem report and the main window's listings and schedule commands, run as children of the
// application without a time limit. The report's note goes on standard input, never into an argument.
QStringList reportProblemArguments(bool german, const QString &app, bool noteOnStandardInput); // app empty: none
QStringList tasksListingArguments();
QStringList schedulesListingArguments();
QStringList scheduleArguments(const QString &verb, const QString &scheduleId); // verb "pause", "resume" or "remove"

// Commands typed into a new terminal window; their outcome is not read. The first element is the
// program, with the display path's "~" expanded against `homeDirectory`.
QStringList updateAppCommand(const QString &homeDirectory, const QString &host);
QStringList claudeSignInCommand();
QStringList cursorSignInCommand();

// The helper's launch agent and its counterpart here, a systemd user unit.
inline constexpr char launchAgentLabel[] = "com.wendraloft.helper";
inline constexpr const auto &systemdUnit = SystemdLaunchAgent::unit;
inline constexpr const auto &systemctlProgram = SystemdLaunchAgent::program;

QString launchAgentTarget(uint userId); // "gui/<uid>/com.wendraloft.helper"
QStringList kickstartArguments(uint userId);
QStringList systemdRestartArguments();

inline QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

} // namespace HelperTool
