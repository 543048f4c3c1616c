/*
 * Installs a payload's Node runtime, runner script and shell wrapper under one root directory. The
 * payload is checked before the disk is touched; then come the directories, the Node executable,
 * the link to the current version, the runner and the wrapper, in that order. The link is switched
 * only after its target directory holds an executable. Nothing is rolled back, but each step looks
 * at what is on disk first, so a later call can carry on after a failure.
 */
#include "Setup/HelperFiles.h"

#include "Support/AtomicFile.h"
#include "Support/FileDigest.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"
#include "Support/StreamedFile.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString checksumError = QStringLiteral("Wendraloft's bundled files do not match their checksum");

QByteArray local(const QString &path) { return QFile::encodeName(path); }

void setMode(const QString &path, mode_t mode)
{
    if (::chmod(local(path).constData(), mode) != 0)
        throw RuntimeError::posix(errno);
}

std::optional<QString> linkTarget(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(local(path).constData(), buffer, sizeof buffer);
    // readlink gives no sign of truncation, so a result that fills the buffer may be cut short and
    // counts as no target. A missing path or one that is not a link ends here too, and place then
    // makes a new link.
    if (length < 0 || length == ssize_t(sizeof buffer))
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, length));
}

bool isExecutable(const QString &path) { return ::access(local(path).constData(), X_OK) == 0; }

AtomicFile::Options setupWrite(mode_t mode)
{
    AtomicFile::Options options;
    options.tempPrefix = QStringLiteral(".setup-");
    options.mode = mode;
    return options;
}

} // namespace

HelperFileChanges HelperFiles::place(const HelperPayload &payload, HelperArchitecture architecture,
                                     bool replaceHelper) const
{
    const QString nodeSource = payload.nodeURL(architecture);
    if (nodeSource.isEmpty() || ::access(local(nodeSource).constData(), F_OK) != 0)
        throw RuntimeError::script(checksumError);
    // Read once: the bytes checked here are the bytes written below.
    const QByteArray runner = StreamedFile::readAll(payload.helperURL);
    if (FileDigest::sha256BytesHex(runner) != payload.helperSHA256)
        throw RuntimeError::script(checksumError);

    const QString r = Paths::standardized(root);
    const QString version = payload.nodeDirectoryName(architecture);
    const QString versionDirectory = r + QStringLiteral("/node/") + version;
    // Parents come before children because each level is checked and tightened by itself; passing
    // only the deepest path would leave the levels above unchecked.
    for (const QString &path : {r, r + QStringLiteral("/node"), r + QStringLiteral("/helper"), r + QStringLiteral("/bin"),
                                versionDirectory, versionDirectory + QStringLiteral("/bin")})
        directory(path);

    HelperFileChanges changes;
    const QString current = r + u'/' + QString::fromLatin1(currentNodeRelativePath);
    const std::optional<QString> target = linkTarget(current);
    // A link may hold the bare folder name or the absolute path of the same folder. Neither counts
    // as a Node change, although the absolute form is still rewritten to the bare name below.
    changes.nodeChanged = !target || (*target != version && *target != versionDirectory);

    const QString node = versionDirectory + QStringLiteral("/bin/node");
    // An executable already in place is kept without comparing its contents; another Node version
    // gets a folder of its own.
    if (isRegularFile(node) && isExecutable(node)) {
        setMode(node, 0755);
    } else {
        AtomicFile::copy(node, nodeSource, setupWrite(0755));
        changes.nodeChanged = true;
    }

    // An empty optional is unequal to the version, so a missing link is created here too. Renaming
    // a temporary link over the old one avoids a moment without node/current.
    if (target != version) {
        const QString temporary = r + QStringLiteral("/node/.current-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray temporaryPath = local(temporary);
        if (::symlink(local(version).constData(), temporaryPath.constData()) != 0)
            throw RuntimeError::posix(errno);
        const int renamed = ::rename(temporaryPath.constData(), local(current).constData());
        // Saved before unlink, which can overwrite errno. After a successful rename the temporary
        // name no longer exists and unlink just fails; after a failed one it removes the leftover.
        const int error = errno;
        ::unlink(temporaryPath.constData());
        if (renamed != 0)
            throw RuntimeError::posix(error);
    }

    const QString installedRunner = runnerPath();
    bool writeRunner = !isRegularFile(installedRunner);
    if (!writeRunner && replaceHelper) {
        try {
            writeRunner = FileDigest::sha256Hex(installedRunner) != payload.helperSHA256;
        } catch (const RuntimeError &) {
            // A runner whose digest cannot be taken counts as different and is overwritten.
            writeRunner = true;
        }
    }
    if (writeRunner) {
        replace(installedRunner, runner, 0600);
        changes.helperChanged = true;
    } else {
        setMode(installedRunner, 0600);
    }

    const QString wrapperPath = r + u'/' + QString::fromLatin1(wrapperRelativePath);
    // The text contains the root, so a wrapper made for another root differs and is rewritten.
    const QByteArray wanted = wrapper(r).toUtf8();
    if (isRegularFile(wrapperPath) && RegularFile::read(wrapperPath, wanted.size()) == wanted)
        setMode(wrapperPath, 0700);
    else
        replace(wrapperPath, wanted, 0700);
    return changes;
}

QString HelperFiles::wrapper(const QString &root)
{
    QString escaped;
    for (const QChar c : Paths::standardized(root)) {
        // Bash still interprets these four characters inside double quotes: a root of /home/a$b is
        // written as /home/a\$b.
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`')
            escaped += u'\\';
        escaped += c;
    }
    return QStringLiteral("#!/bin/bash\nexec \"") + escaped + QStringLiteral("/node/current/bin/node\" \"") + escaped
        + QStringLiteral("/helper/wendraloft-runner.mjs\" \"$@\"\n");
}

void HelperFiles::directory(const QString &path)
{
    const QByteArray name = local(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            throw RuntimeError::posix(errno);
        AtomicFile::createDirectories(path, 0700);
        if (::lstat(name.constData(), &info) != 0)
            throw RuntimeError::posix(errno);
    }
    // lstat does not follow a final link but chmod does, so this test has to come before setMode.
    if (!S_ISDIR(info.st_mode))
        throw RuntimeError::script(QStringLiteral("Not a directory: ") + path);
    setMode(path, 0700);
}

bool HelperFiles::isRegularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(local(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void HelperFiles::replace(const QString &path, const QByteArray &bytes, mode_t mode)
{
    AtomicFile::write(path, bytes, setupWrite(mode));
}

QString HelperFiles::nodePath() const
{
    return Paths::join(root, QString::fromLatin1(currentNodeRelativePath) + QStringLiteral("/bin/node"));
}

QString HelperFiles::runnerPath() const
{
    return Paths::join(root, QString::fromLatin1(runnerRelativePath));
}
