// Application bundles for tests: Info.plist with the helper keys, the runner script and a Node per
// architecture, where the Node is a shell script and the runner a fake helper in sh, so installing,
// the wrapper, the version query, the installer and the in-app service run for real without Node.js.
#pragma once

#include "Setup/HelperPayload.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace TestBundle {

// Environment variables that steer the fakes (all optional).
inline constexpr char nodeLogVariable[] = "WENDRALOFT_FAKE_NODE_LOG"; // the fake node appends its $0 here
inline constexpr char versionVariable[] = "WENDRALOFT_FAKE_VERSION"; // `version` prints this instead
inline constexpr char versionExitVariable[] = "WENDRALOFT_FAKE_VERSION_EXIT";
inline constexpr char runnerDirectoryVariable[] = "WENDRALOFT_FAKE_RUNNER_DIR"; // where `install` writes
inline constexpr char installLineVariable[] = "WENDRALOFT_FAKE_INSTALL_LINE"; // its last line ("Installed.")
inline constexpr char installExitVariable[] = "WENDRALOFT_FAKE_INSTALL_EXIT";
inline constexpr char installSleepVariable[] = "WENDRALOFT_FAKE_INSTALL_SLEEP"; // seconds before it ends
inline constexpr char serviceLogVariable[] = "WENDRALOFT_FAKE_SERVICE_LOG"; // `run --service` appends here
inline constexpr char serviceExitVariable[] = "WENDRALOFT_FAKE_SERVICE_EXIT";
inline constexpr char serviceWaitVariable[] = "WENDRALOFT_FAKE_SERVICE_WAIT"; // set: the service waits
// "ignore": the service runs on and ignores SIGTERM; a number: it ends that many seconds after it
inline constexpr char serviceTermVariable[] = "WENDRALOFT_FAKE_SERVICE_TERM";

// `#!/bin/sh`: appends its own $0 to the node log, then runs its arguments with /bin/sh.
QByteArray fakeNode();

// The fake runner, dispatching on its first argument:
// - `version`: prints `version` (or the version variable) and exits with the version exit (0);
// - `install --in-app`: writes the `in-app` marker and a status.json (schemaVersion 1, state
//   "running", the installer's pid, now) in the runner directory (default ~/.wendraloft/runner),
//   prints the install line, sleeps the install sleep (0) and exits with the install exit (0);
// - `run --service`: appends one line "<$0>|<pwd>|<arguments>" to the service log, then, with the
//   term variable, runs on in its own process with that answer to SIGTERM; else waits while the
//   wait variable is set, else exits with the service exit (0);
// - anything else: a line on standard error and exit 64.
QByteArray fakeRunner(const QString &version = QStringLiteral("1.0.0"));

enum class Node { executable, missing, notExecutable, directory };

struct Recipe {
    QByteArray runner = fakeRunner();
    QString helperVersion = QStringLiteral("1.0.0");
    QString nodeVersion = QStringLiteral("v20.11.1");
    // Empty: the runner's own SHA-256.
    QString digest;
    Node arm64 = Node::executable;
    Node x64 = Node::executable;
    // Extra or replacing information entries: key to a raw property-list value such as
    // "<integer>1</integer>"; an empty value removes the key.
    QMap<QString, QString> infoXml;
};

// Writes <parent>/WendraloftMenu.app and gives its path. Fails the process on a write error.
QString make(const QString &parent, const Recipe &recipe = {});

// The bundle's payload; fails the process when it does not load.
HelperPayload payload(const QString &bundle);
// Places a bundle's helper under a helper root as a setup does; fails the process on error.
void install(const QString &bundle, const QString &root);

// The bundle's runner script, for changing it after a load.
QString runnerPath(const QString &bundle);
QString nodePath(const QString &bundle, HelperArchitecture architecture);

} // namespace TestBundle
