/*
 * Locates a bundle and loads the top-level string values of its Info.plist once, at construction,
 * so that later lookups read memory and not the disk.
 */
#include "Platform/Bundle.h"

#include "Support/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// The top-level dictionary's string values; other value types are skipped.
QHash<QString, QString> readInfo(const QString &plistPath)
{
    QHash<QString, QString> info;
    QFile file(plistPath);
    // An unreadable file or one above 1 MiB counts as having no keys.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1 << 20)
        return info;
    QXmlStreamReader xml(&file);
    // plist is depth 1, its dict 2 and the entries 3, so strings in nested dictionaries are
    // ignored.
    int depth = 0;
    QString key;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            if (depth == 3 && name == u"key") {
                key = xml.readElementText();
                // readElementText() has consumed the end tag, so the loop will not count it.
                --depth;
            } else if (depth == 3 && name == u"string") {
                if (!key.isEmpty())
                    info.insert(key, xml.readElementText());
                key.clear();
                --depth;
            } else if (depth == 3) {
                // Drops the key of a number or list, so a later string cannot be stored under it.
                key.clear();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Malformed XML discards the values already read.
    if (xml.hasError())
        info.clear();
    return info;
}

} // namespace

Bundle::Bundle(const QString &path) : m_path(Paths::standardized(path))
{
    m_info = readInfo(contentsPath() + QStringLiteral("/Info.plist"));
}

Bundle Bundle::main()
{
    return Bundle(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
}

QString Bundle::contentsPath() const { return m_path + QStringLiteral("/Contents"); }

std::optional<QString> Bundle::infoString(const QString &key) const
{
    const auto it = m_info.constFind(key);
    if (it == m_info.constEnd())
        return std::nullopt;
    return *it;
}
