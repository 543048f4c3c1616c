// The run-time paths and the dry-run switch, decided once at launch from the environment. A test
// configuration that could touch the user's real helper files is refused.
#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

struct Configuration {
    using Environment = QHash<QString, QString>;

    // Absolute, standardised paths.
    QString statusURL;
    QString heartbeatURL;
    bool dryRun = false;
    QString helperRoot;
    QString launchAgentURL;

    // Throws RuntimeError::unsafeDryRun. Home comes from the password database and the test-host
    // flag from TestHost.
    static Configuration fromEnvironment(const Environment &environment);
    // The same with home and the test-host flag given (tests; the entry point passes false).
    static Configuration fromEnvironment(const Environment &environment, const QString &home, bool isTestHost);

    static Environment environmentOf(const QProcessEnvironment &environment);

    // The directory of the status file, which holds the helper's other files.
    QString runnerDirectory() const;

    bool operator==(const Configuration &other) const = default;
};
