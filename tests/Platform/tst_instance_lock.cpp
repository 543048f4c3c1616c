// The one-instance lock: a second holder waits and gives up, the lock goes with the process that
// held it and never with a child it started, and homes of their own do not collide.
#include "TestSupport.h"

#include "Platform/InstanceLock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class TestInstanceLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void secondHolderWaitsThenGivesUp()
    {
        const QString home = m_dir.filePath(QStringLiteral("home/.wendraloft"));
        {
            const InstanceLock first = InstanceLock::take(home, std::chrono::milliseconds(0));
            QCOMPARE(first.outcome(), InstanceLock::Outcome::taken);
            struct stat created {};
            QCOMPARE(::stat(QFile::encodeName(home).constData(), &created), 0);
            QCOMPARE(created.st_mode & 07777, mode_t(0700));
            const QString file = home + u'/' + InstanceLock::fileName;
            const QDateTime written = QFileInfo(file).lastModified();

            QElapsedTimer clock;
            clock.start();
            const InstanceLock second = InstanceLock::take(home, std::chrono::milliseconds(400));
            QCOMPARE(second.outcome(), InstanceLock::Outcome::heldElsewhere);
            QVERIFY(clock.elapsed() >= 400);
            QCOMPARE(QFileInfo(file).lastModified(), written);

            // Another home is another instance.
            QCOMPARE(InstanceLock::take(m_dir.filePath(QStringLiteral("other")), std::chrono::milliseconds(0)).outcome(),
                     InstanceLock::Outcome::taken);
        }
        QCOMPARE(InstanceLock::take(home, std::chrono::milliseconds(0)).outcome(), InstanceLock::Outcome::taken);
    }

    // A holder that starts a long-lived child the plain way (every descriptor not marked
    // close-on-exec inherited) and then ends: the lock is free at once, while the child lives on.
    void aChildNeverKeepsTheLock()
    {
        const QString home = m_dir.filePath(QStringLiteral("parent-home"));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(ready[0]);
            const InstanceLock lock = InstanceLock::take(home, std::chrono::milliseconds(0));
            pid_t child = -1;
            char *const arguments[] = {const_cast<char *>("sleep"), const_cast<char *>("30"), nullptr};
            const bool started = lock.outcome() == InstanceLock::Outcome::taken
                && ::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, arguments, environ) == 0;
            const QByteArray line = started ? QByteArray::number(child) : QByteArray("-1");
            ::write(ready[1], line.constData(), size_t(line.size()));
            ::_exit(0);
        }
        ::close(ready[1]);
        char buffer[32] = {};
        const ssize_t length = ::read(ready[0], buffer, sizeof buffer - 1);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(holder, &status, 0);
        const pid_t child = QByteArray(buffer, int(std::max<ssize_t>(length, 0))).toInt();
        QVERIFY2(child > 0, "the holder did not take the lock and start its child");
        QCOMPARE(::kill(child, 0), 0);
        QCOMPARE(InstanceLock::take(home, std::chrono::milliseconds(0)).outcome(), InstanceLock::Outcome::taken);
        ::kill(child, SIGKILL);
    }
};

WENDRALOFT_TEST_MAIN(TestInstanceLock)
#include "tst_instance_lock.moc"
