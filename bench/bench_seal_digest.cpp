// The update's digests against sha256sum on the same files in the same run: the archive digest of a
// 1 GiB file, and the seal check of a bundle of 5,000 files (200 MB). Files go to a temporary folder
// (TMPDIR or /tmp, or the folder given as the first argument) and are removed at the end.
// Each side runs three times, alternating, after one warm-up read; the best run counts.
#include "Platform/AppSignature.h"
#include "Update/AppUpdateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <random>

namespace {

QByteArray noise(qsizetype size, std::mt19937_64 &random)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const quint64 value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

void sha256sum(const QStringList &files)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("sha256sum"), files);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("sha256sum failed");
}

void compare(const char *what, const std::function<void()> &ours, const std::function<void()> &theirs)
{
    ours();
    theirs();
    double best = 1e9, bestTheirs = 1e9;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, seconds(ours));
        bestTheirs = std::min(bestTheirs, seconds(theirs));
    }
    std::printf("%-34s ours %7.3f s   sha256sum %7.3f s   ratio %.2fx\n", what, best, bestTheirs, best / bestTheirs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/wendraloft-bench-XXXXXX"));
    if (!dir.isValid())
        qFatal("no temporary folder in %s", qPrintable(base));
    std::mt19937_64 random(18);

    // One archive of 1 GiB.
    const QString archive = dir.filePath(QStringLiteral("Wendraloft-1.zip"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(archive));
        const QByteArray chunk = noise(1 << 20, random);
        for (int i = 0; i < 1024; ++i)
            file.write(chunk);
    }
    compare("sha256 of a 1 GiB file", [&] { AppUpdateFiles::sha256(archive); }, [&] { sha256sum({archive}); });
    QFile::remove(archive);

    // A bundle of 5,000 files of 40,000 bytes in 50 folders, sealed with a fresh key.
    const QString bundle = dir.filePath(QStringLiteral("Wendraloft.app"));
    QStringList files;
    for (int folder = 0; folder < 50; ++folder) {
        const QString path = bundle + QStringLiteral("/Contents/Resources/d%1").arg(folder, 2, 10, QLatin1Char('0'));
        QDir().mkpath(path);
        for (int i = 0; i < 100; ++i) {
            const QString name = path + QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(name));
            file.write(noise(40000, random));
            files.append(name);
        }
    }
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const QString pem = dir.filePath(QStringLiteral("key.pem"));
    BIO *bio = BIO_new_file(QFile::encodeName(pem).constData(), "w");
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(key);
    QFile::setPermissions(pem, QFile::ReadOwner | QFile::WriteOwner);
    // The folders must not be group- or other-writable, whatever the umask.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("go-w"), bundle});
    Seal::seal(bundle, pem);
    if (!Seal::verify(bundle).team)
        qFatal("the sealed bundle does not verify: %s", qPrintable(Seal::verify(bundle).reason));
    compare("verify 5,000 files (200 MB)", [&] { Seal::verify(bundle); }, [&] { sha256sum(files); });
    return 0;
}
