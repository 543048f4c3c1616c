#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace RegularFile
