#include "ChildProcess.h"

#include "DesktopEnvironment.h"
#include "Support/RuntimeError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <memory>

namespace ChildProcess {

namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls.
void resetSignals()
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP)
            sigaction(number, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

QString resolveProgram(const QString &program, const QProcessEnvironment &environment)
{
    if (program.contains(u'/'))
        return program;
    return DesktopEnvironment{environment, {}}.findExecutable(program);
}

struct Capture {
    QByteArray bytes;
    bool truncated = false;

    void take(QByteArray chunk, qsizetype limit)
    {
        const qsizetype room = limit - bytes.size();
        if (chunk.size() > room) {
            truncated = true;
            chunk.truncate(qMax<qsizetype>(room, 0));
        }
        bytes += chunk;
    }
};

} // namespace

void start(const QString &program, const QStringList &arguments, Completion completion, const Options &options)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    const QProcessEnvironment environment = options.environment.value_or(QProcessEnvironment::systemEnvironment());
    const QString resolved = resolveProgram(program, environment);
    if (resolved.isEmpty())
        throw RuntimeError::posix(ENOENT);
    const QFileInfo info(resolved);
    if (!info.exists())
        throw RuntimeError::posix(ENOENT);
    if (!info.isFile() || !info.isExecutable())
        throw RuntimeError::posix(EACCES);

    // No parent: a parent's destructor would kill the child at quit. The object deletes itself
    // once the child has ended, and is left alone should the application end first.
    auto *process = new QProcess;
    process->setProgram(resolved);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
    if (!options.standardInput)
        process->setStandardInputFile(QProcess::nullDevice());
    if (!options.captureStandardOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    if (!options.captureStandardError)
        process->setStandardErrorFile(QProcess::nullDevice());
    process->setChildProcessModifier(resetSignals);

    auto out = std::make_shared<Capture>();
    auto err = std::make_shared<Capture>();
    const qsizetype limit = options.keepLimit;
    if (options.captureStandardOutput) {
        QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                         [process, out, limit] { out->take(process->readAllStandardOutput(), limit); });
    }
    if (options.captureStandardError) {
        QObject::connect(process, &QProcess::readyReadStandardError, process,
                         [process, err, limit] { err->take(process->readAllStandardError(), limit); });
    }
    const bool readOut = options.captureStandardOutput;
    const bool readErr = options.captureStandardError;
    QObject::connect(process, &QProcess::finished, process,
                     [process, out, err, limit, readOut, readErr,
                      completion = std::move(completion)](int code, QProcess::ExitStatus status) {
                         if (readOut)
                             out->take(process->readAllStandardOutput(), limit);
                         if (readErr)
                             err->take(process->readAllStandardError(), limit);
                         Result result;
                         result.crashed = status == QProcess::CrashExit;
                         result.exitCode = code;
                         result.standardOutput = out->bytes;
                         result.standardError = err->bytes;
                         result.truncated = out->truncated || err->truncated;
                         process->deleteLater();
                         if (completion)
                             completion(result);
                     });

    process->start(options.standardInput ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!process->waitForStarted(-1)) {
        const QString reason = process->errorString();
        process->disconnect();
        delete process;
        throw RuntimeError::script(reason);
    }
    if (options.standardInput) {
        process->write(*options.standardInput);
        process->closeWriteChannel();
    }
}

QByteArray cutToWholeUtf8(const QByteArray &bytes)
{
    // Find the lead byte of the last sequence and drop that sequence when it is incomplete.
    qsizetype index = bytes.size() - 1;
    int continuation = 0;
    while (index >= 0 && continuation < 4 && (uchar(bytes.at(index)) & 0xC0) == 0x80) {
        --index;
        ++continuation;
    }
    if (index < 0)
        return bytes;
    const uchar lead = uchar(bytes.at(index));
    int expected = 1;
    if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    if (expected > 1 && continuation + 1 < expected)
        return bytes.left(index);
    return bytes;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ChildProcess
