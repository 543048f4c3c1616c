#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

std::optional<QByteArray> read(const QString &path, qint64 limit)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = limit < 0 ? file.readAll() : file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || (limit >= 0 && bytes.size() > limit))
        return std::nullopt;
    return bytes;
}

bool isExecutable(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    return ::stat(local.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(local.constData(), X_OK) == 0;
}

bool isReadable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

} // namespace RegularFile
