// Three figures of the self-updater: the peak memory while a 1 GiB archive downloads over loopback
// (against the resident memory before the check; the server in the same process holds at most a
// few MiB of its own), the longest the main thread is held meanwhile (a 5 ms precise timer on it,
// each tick's lateness), and the time of the gate's seal check of the assembled bundle, which runs
// on the main thread at start.
// Usage: bench_self_update [runs [bundle]]   (the bundle defaults to the one the build assembled; the
// download needs 1 GiB free under $TMPDIR)
#include "BundleFixture.h"
#include "TestHttpsServer.h"
#include "TestSupport.h"

#include "Menu/Notifications.h"
#include "Platform/AppSignature.h"
#include "Platform/Defaults.h"
#include "Support/FileDigest.h"
#include "Support/RuntimeError.h"
#include "Update/AppSelfUpdater.h"
#include "Update/AppUpdatePolicy.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

namespace {

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The peak resident size starts again from the current one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "cannot reset the peak resident size\n");
}

QString makeKey(const QString &folder)
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const QString path = folder + QStringLiteral("/seal.pem");
    BIO *bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(key);
    return path;
}

void downloadPeak(const QString &key)
{
    QTemporaryDir dir;
    Configuration configuration;
    configuration.statusURL = dir.filePath(QStringLiteral("home/.wendraloft/runner/status.json"));
    configuration.heartbeatURL = dir.filePath(QStringLiteral("home/.wendraloft/runner/menubar.json"));
    configuration.helperRoot = dir.filePath(QStringLiteral("home/.wendraloft"));
    const QString installed = dir.filePath(QStringLiteral("Apps/Wendraloft.app"));
    BundleFixture::write(installed, BundleFixture::standardKeys(QStringLiteral("com.wendraloft.menu"),
                                                                QStringLiteral("1.0"), QStringLiteral("6")));
    Seal::seal(installed, key);

    // A sparse 1 GiB file: it reads as zeros and costs no disk until the download writes its copy.
    const QString archive = dir.filePath(QStringLiteral("served.zip"));
    const qint64 size = qint64(1) << 30;
    {
        const int fd = ::open(QFile::encodeName(archive).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            qFatal("cannot make the archive");
        ::close(fd);
    }
    const QString digest = FileDigest::sha256Hex(archive);

    // The server runs on a thread of its own, so it streams as fast as the client takes the bytes.
    QThread serving;
    serving.start();
    QObject context;
    context.moveToThread(&serving);
    std::unique_ptr<TestHttpsServer> server;
    const QString path = QStringLiteral("/download/Wendraloft-7.zip");
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server = std::make_unique<TestHttpsServer>();
            server->answer(path, TestHttpsServer::Answer::file(archive));
            server->answer(QStringLiteral("/download/Wendraloft-mac.json"),
                           {200,
                            QStringLiteral(R"({"schemaVersion":1,"version":"1.1","build":7,"url":"%1","sha256":"%2",)"
                                           R"("size":%3,"minimumSystemVersion":"5"})")
                                .arg(server->url(path), digest)
                                .arg(size)
                                .toUtf8()});
        },
        Qt::BlockingQueuedConnection);
    server->becomeWebHost();

    Notifications notifications(true, Defaults::standard(), [](const QString &) {});
    AppSelfUpdater::Seams seams = AppSelfUpdater::Seams::standard();
    seams.signature = std::make_shared<SealSignature>(installed);
    seams.isTestHost = [] { return false; };
    seams.systemVersion = [] { return AppUpdatePolicy::SystemVersion{6, 1, 0}; };

    // The main thread's stalls: how late each tick of a 5 ms precise timer comes.
    QList<double> lateness;
    QList<QPair<double, double>> stalls; // (lateness, when since the check began), the ten worst
    QElapsedTimer sinceTick;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double late = std::max(0.0, sinceTick.nsecsElapsed() / 1e6 - 5.0);
        lateness.append(late);
        stalls.append({late, clock.nsecsElapsed() / 1e9});
        std::sort(stalls.begin(), stalls.end(), std::greater<>());
        if (stalls.size() > 3)
            stalls.removeLast();
        sinceTick.restart();
    });
    std::atomic<bool> unpackReached = false;
    std::atomic<double> downloadStarted = -1;
    seams.unpack = [&](const QString &, const QString &, qint64) {
        unpackReached = true;
        return ZipUnpack::Outcome::failed;
    };
    // The archive is zeros, not a zip: the unpack is answered at once so only the download counts.
    AppSelfUpdater updater(configuration, notifications, Bundle(installed), HelperCommandRunner::standard(), seams);

    const qint64 idle = statusKiB("VmRSS:");
    resetPeak();
    clock.start();
    sinceTick.start();
    ticker.start();
    updater.check();
    // A plain event loop: a wait that sleeps between its polls would show as stalls itself.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (downloadStarted < 0 && updater.phase() == AppSelfUpdater::Phase::downloading())
            downloadStarted = clock.nsecsElapsed() / 1e9;
        if (updater.phase() == AppSelfUpdater::Phase::idle())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(600000, &loop, [] { qFatal("the download did not end"); });
    loop.exec();
    ticker.stop();
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 peak = statusKiB("VmHWM:");
    std::printf("1 GiB download over loopback (with its digest): %.1f s; resident before the check %.1f MiB, "
                "peak %.1f MiB, peak above it %.1f MiB (fully sent: %d)\n",
                seconds, idle / 1024.0, peak / 1024.0, (peak - idle) / 1024.0, server->fullySent(path));
    if (!unpackReached)
        qFatal("the download did not reach the unpacking");
    std::sort(lateness.begin(), lateness.end());
    if (!lateness.isEmpty())
        std::printf("main thread from the check to idle (a 5 ms precise timer, %lld ticks): worst stall %.1f ms, "
                    "99.9th percentile %.1f ms, 99th %.1f ms, median %.2f ms\n",
                    qint64(lateness.size()), lateness.last(), lateness[qsizetype(lateness.size() * 0.999)],
                    lateness[qsizetype(lateness.size() * 0.99)], lateness[lateness.size() / 2]);
    std::printf("the worst stalls, at seconds since the check (the download began by %.2f s):", double(downloadStarted));
    for (const auto &[late, at] : std::as_const(stalls))
        std::printf(" %.1f ms at %.2f s;", late, at);
    std::printf("\n");
    QMetaObject::invokeMethod(&context, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    serving.quit();
    serving.wait();
}

void gateCheck(const QString &key, int runs, const QString &bundle)
{
    if (!bundle.endsWith(u".app") || !QFile::exists(bundle + QStringLiteral("/Contents/Info.plist")))
        qFatal("not an assembled bundle: %s", qPrintable(bundle));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("WendraloftMenu.app"));
    if (QProcess::execute(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), bundle, copy}) != 0)
        qFatal("cannot copy the assembled bundle");
    try {
        Seal::seal(copy, key);
    } catch (const RuntimeError &error) {
        qFatal("cannot seal the copy: %s", qPrintable(error.description()));
    }
    qint64 bytes = 0;
    int count = 0;
    QDirIterator it(copy, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++count;
    }
    const QString identifier = Bundle(copy).identifier().value_or(QString());
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        // What the gate does: the running team, the requirement, the running bundle against it.
        SealSignature signature(copy);
        const auto team = signature.runningTeam();
        const auto requirement = team ? AppUpdatePolicy::requirement(identifier, *team) : std::nullopt;
        const bool satisfied = requirement && signature.satisfies(copy, *requirement);
        times.append(clock.nsecsElapsed() / 1e6);
        if (!satisfied)
            qFatal("the sealed copy does not pass the gate");
    }
    std::sort(times.begin(), times.end());
    std::printf("gate seal check of the assembled bundle (%d files, %.1f MB): median %.1f ms of %d, warm page cache\n",
                count, bytes / 1e6, times[times.size() / 2], runs);
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::prepareProcess();
    QCoreApplication app(argc, argv);
    TestSupport::prepareApplication();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir keys;
    const QString key = makeKey(keys.path());
    const QString bundle = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(WENDRALOFT_BINARY ".app");
    gateCheck(key, runs, bundle);
    downloadPeak(key);
    return 0;
}
