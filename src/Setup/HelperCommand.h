// One run of a helper command with a time limit, and the executor that components take so that
// tests can answer for the helper.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

struct HelperCommand {
    QString executable;
    QStringList arguments;
    QHash<QString, QString> environment;
};

struct HelperCommandResult {
    // The exit status; 124 when the time limit was hit, -1 when the command did not start.
    int code = -1;
    // The last non-empty line of the merged output, or the launch error's text.
    QString lastLine;
    bool operator==(const HelperCommandResult &) const = default;
};

namespace HelperCommandRunner {

using Completion = std::function<void(const HelperCommandResult &)>;
// Runs a command with a time limit in seconds; the completion comes on the main thread.
using Execute = std::function<void(const HelperCommand &, double timeout, Completion)>;

void run(const HelperCommand &command, double timeout, Completion completion);
Execute standard();

} // namespace HelperCommandRunner
