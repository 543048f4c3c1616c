#include "ChildProcess.h"

#include "DesktopEnvironment.h"
#include "Spawn.h"
#include "Support/RuntimeError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <csignal>

namespace ChildProcess {

namespace {

// A name with a slash is taken as it is; a bare name is searched in the PATH the child will get,
// not this process's own. Empty when nothing is found, which start() turns into ENOENT.
QString resolveProgram(const QString &program, const QProcessEnvironment &environment)
{
    if (program.contains(u'/'))
        return program;
    return DesktopEnvironment{environment, {}}.findExecutable(program);
}

struct Capture {
    Spawn::Descriptor pipe;
    QByteArray bytes;
    bool truncated = false;
    // Stop reading at the limit: the reader ends the child then.
    bool stopAtLimit = false;

    // Reads what the pipe holds now; false at its end, or once over the limit when it stops there.
    bool drain(qsizetype limit)
    {
        // Bounded, so that a grandchild writing without end cannot hold the main thread.
        for (int round = 0; round < 1024 && pipe.valid() && !(stopAtLimit && truncated); ++round) {
            QByteArray chunk;
            const auto outcome = Spawn::readSome(pipe.get(), chunk, 65536);
            take(chunk, limit);
            if (outcome == Spawn::ReadOutcome::endOfFile) {
                pipe.reset();
                return false;
            }
            if (outcome == Spawn::ReadOutcome::nothingNow)
                break;
        }
        return pipe.valid() && !(stopAtLimit && truncated);
    }

    // Appends up to the limit and notes any loss. With a limit of 65536 and 60000 bytes held, a
    // chunk of 10000 finds room for 5536 and sets truncated; a chunk that fits exactly does not.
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

// One child on the main thread: its pipes and its end, watched by socket notifiers. It deletes
// itself after the completion, and is left alone, with its child, should the application end first.
class Watch : public QObject {
public:
    Watch(Spawn::Child child, qsizetype limit, Completion completion)
        : m_child(std::move(child)), m_limit(limit), m_completion(std::move(completion))
    {
    }
    // The notifiers go before the descriptors they watch are closed.
    ~Watch() override { qDeleteAll(findChildren<QObject *>(Qt::FindDirectChildrenOnly)); }

    void watchOutput(Capture &capture)
    {
        if (!capture.pipe.valid())
            return;
        capture.stopAtLimit = m_endWhenOverLimit;
        auto *notifier = new QSocketNotifier(capture.pipe.get(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, &capture, notifier] {
            if (capture.drain(m_limit))
                return;
            notifier->setEnabled(false);
            if (capture.stopAtLimit && capture.truncated)
                endForItsOutput();
        });
    }

    void endWhenOverLimit(bool on) { m_endWhenOverLimit = on; }

    void feed(Spawn::Descriptor input, QByteArray bytes)
    {
        m_input = std::move(input);
        m_pending = std::move(bytes);
        // Nothing to send: closing at once gives the child end of file instead of a wait for
        // input.
        if (m_pending.isEmpty()) {
            m_input.reset();
            return;
        }
        m_inputNotifier = new QSocketNotifier(m_input.get(), QSocketNotifier::Write, this);
        connect(m_inputNotifier, &QSocketNotifier::activated, this, [this] { writeInput(); });
    }

    void watchEnd()
    {
        // A pidfd turns readable when its process ends; without one the child is polled every 20
        // ms.
        if (m_child.pidfd() >= 0) {
            auto *notifier = new QSocketNotifier(m_child.pidfd(), QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
                // The pidfd stays readable, so without this the notifier could fire again, and
                // finish() must run only once.
                notifier->setEnabled(false);
                finish();
            });
        } else {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, timer] {
                if (!m_child.running()) {
                    timer->stop();
                    finish();
                }
            });
            timer->start(20);
        }
    }

    Capture out;
    Capture err;

private:
    // Over the limit: nothing more is read, and the child with whatever it started is ended.
    void endForItsOutput()
    {
        if (m_ending)
            return;
        m_ending = true;
        for (auto *notifier : findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly)) {
            if (notifier->socket() != m_child.pidfd())
                notifier->setEnabled(false);
        }
        closeInput();
        out.pipe.reset();
        err.pipe.reset();
        m_child.signalGroup(SIGTERM);
        auto *grace = new QTimer(this);
        grace->setSingleShot(true);
        grace->setTimerType(Qt::PreciseTimer);
        connect(grace, &QTimer::timeout, this, [this] { m_child.signalGroup(SIGKILL); });
        grace->start(endGraceMs);
    }

    void writeInput()
    {
        // Resumes after the bytes already accepted: with 100 pending and 60 written, the next call
        // offers the 40 from offset 60. A count of zero waits for the next activation; a negative
        // one gives up the rest.
        const qsizetype n = Spawn::writeSome(m_input.get(), m_pending.constData() + m_written, m_pending.size() - m_written);
        if (n > 0)
            m_written += n;
        if (n < 0 || m_written >= m_pending.size())
            closeInput();
    }

    void closeInput()
    {
        // The notifier goes quiet before its descriptor closes, and is deleted later because this
        // may run inside its own signal. A second call, as from finish() after all input was sent,
        // finds nothing left to do.
        if (m_inputNotifier) {
            m_inputNotifier->setEnabled(false);
            m_inputNotifier->deleteLater();
            m_inputNotifier = nullptr;
        }
        m_input.reset();
        m_pending.clear();
    }

    void finish()
    {
        // What the child started and left behind goes with it; its id is ours until the wait.
        if (m_ending)
            m_child.signalGroup(SIGKILL);
        const Spawn::Exit exit = m_child.wait();
        closeInput();
        // What the child wrote before its end is in the pipes; a grandchild holding them does not
        // hold the completion.
        out.drain(m_limit);
        err.drain(m_limit);
        Result result;
        result.crashed = exit.reason == Spawn::Exit::Reason::signaled;
        result.exitCode = exit.code;
        result.standardOutput = out.bytes;
        result.standardError = err.bytes;
        result.truncated = out.truncated || err.truncated;
        const Completion completion = std::move(m_completion);
        for (auto *notifier : findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly))
            notifier->setEnabled(false);
        deleteLater();
        if (completion)
            completion(result);
    }

    Spawn::Child m_child;
    qsizetype m_limit;
    Completion m_completion;
    Spawn::Descriptor m_input;
    QByteArray m_pending;
    qsizetype m_written = 0;
    QSocketNotifier *m_inputNotifier = nullptr;
    bool m_endWhenOverLimit = false;
    bool m_ending = false;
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

    Spawn::Request request;
    request.executable = info.absoluteFilePath();
    request.arguments = arguments;
    request.environment = environment.toStringList();
    request.workingDirectory = options.workingDirectory;
    request.newSession = options.endWhenOverLimit;
    std::optional<Spawn::PipeEnds> input, out, err;
    if (options.standardInput) {
        input = Spawn::pipe();
        Spawn::setNonBlocking(input->write.get());
        request.standardInput = input->read.get();
    }
    if (options.captureStandardOutput) {
        out = Spawn::pipe();
        Spawn::setNonBlocking(out->read.get());
        request.standardOutput = out->write.get();
    }
    if (options.captureStandardError) {
        err = Spawn::pipe();
        Spawn::setNonBlocking(err->read.get());
        request.standardError = err->write.get();
    }

    auto *watch = new Watch(Spawn::start(request), options.keepLimit, std::move(completion));
    watch->endWhenOverLimit(options.endWhenOverLimit);
    // The child holds its own ends now; ours would keep the pipes open after it has gone.
    if (out) {
        out->write.reset();
        watch->out.pipe = std::move(out->read);
    }
    if (err) {
        err->write.reset();
        watch->err.pipe = std::move(err->read);
    }
    watch->watchOutput(watch->out);
    watch->watchOutput(watch->err);
    if (input) {
        input->read.reset();
        watch->feed(std::move(input->write), *options.standardInput);
    }
    watch->watchEnd();
}

QByteArray cutToWholeUtf8(const QByteArray &bytes)
{
    // Find the lead byte of the last sequence and drop that sequence when it is incomplete.
    qsizetype index = bytes.size() - 1;
    int continuation = 0;
    // A UTF-8 sequence has at most three continuation bytes, so a longer run is malformed and the
    // input comes back unchanged.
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
    // For 61 E2 82 the lead E2 expects 3 bytes but only 2 are there, so the result is 61. A
    // complete last sequence stays.
    if (expected > 1 && continuation + 1 < expected)
        return bytes.left(index);
    return bytes;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes an incomplete sequence at the end an error instead of state kept for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ChildProcess
