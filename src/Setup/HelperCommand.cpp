#include "Setup/HelperCommand.h"

#include <QCoreApplication>
#include <QTimer>

namespace HelperCommandRunner {

void run(const HelperCommand &command, double, Completion completion)
{
    // Not wired to a child process yet: the command is reported as not started.
    const QString text = QStringLiteral("cannot start ") + command.executable;
    QTimer::singleShot(0, QCoreApplication::instance(), [completion = std::move(completion), text] {
        if (completion)
            completion(HelperCommandResult{-1, text});
    });
}

Execute standard() { return &run; }

} // namespace HelperCommandRunner
