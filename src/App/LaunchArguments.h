// The test arguments honoured in dry-run mode, read from the whole command line (program path
// included). Each flag is looked for on its own, so one word may serve two flags.
#pragma once

#include <QStringList>
#include <chrono>
#include <optional>

struct LaunchArguments {
    bool exerciseActions = false;
    // "--show-setup" was given; `setupStep` is its step number (1 to 3) when the next word is one.
    bool showSetup = false;
    std::optional<int> setupStep;
    // The delay of "--quit-after"; none when the flag is missing or its value is not usable.
    std::optional<std::chrono::milliseconds> quitAfter;
    bool showMenu = false;

    static LaunchArguments parse(const QStringList &arguments);

    // An optional sign and decimal digits only; none on anything else or overflow.
    static std::optional<qint64> parseInteger(const QString &text);
    // A finite decimal number of seconds. At or below zero fires at once; a value the timer cannot
    // hold is ignored.
    static std::optional<std::chrono::milliseconds> parseDelay(const QString &text);
};
