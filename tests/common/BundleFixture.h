// Small application bundles for tests: Contents/Info.plist with chosen keys, an executable and a
// resource, each with a fixed mode so that seals and listings do not depend on the umask.
#pragma once

#include "TestSupport.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

namespace BundleFixture {

using InfoKeys = QList<QPair<QString, QString>>;

// Writes the keys in list order and each value as a string element. A key listed twice appears
// twice in the plist, since nothing merges repeats. Escaping both parts keeps the XML well-formed
// when a value holds an ampersand or an angle bracket.
inline QByteArray infoPlist(const InfoKeys &keys)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto &[key, value] : keys)
        xml += "\t<key>" + key.toHtmlEscaped().toUtf8() + "</key>\n\t<string>" + value.toHtmlEscaped().toUtf8()
            + "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

inline InfoKeys standardKeys(const QString &identifier = QStringLiteral("com.wendraloft.menu"),
                             const QString &version = QStringLiteral("1.2.0"), const QString &build = QStringLiteral("7"))
{
    // The build number is text as well, because InfoKeys carries nothing but strings: build 7 is
    // written as the string "7".
    return {{QStringLiteral("CFBundleIdentifier"), identifier},
            {QStringLiteral("CFBundleShortVersionString"), version},
            {QStringLiteral("CFBundleVersion"), build}};
}

// A bundle at `path` (a folder ending in ".app"), folders 0755, files 0644, the executable 0755.
inline void write(const QString &path, const InfoKeys &keys = standardKeys())
{
    const QString contents = path + QStringLiteral("/Contents");
    TestSupport::writeFile(contents + QStringLiteral("/Info.plist"), infoPlist(keys));
    TestSupport::writeFile(contents + QStringLiteral("/MacOS/WendraloftMenu"), "#!/bin/sh\nexit 0\n");
    TestSupport::writeFile(contents + QStringLiteral("/Resources/helper/notes.txt"), QByteArray(3000, 'n'));
    // Runs after the writes, because a mode can only be set on a folder that exists. The list
    // names the bundle and each folder below it, so a file added in a new folder needs that folder
    // added here too.
    for (const QString &folder : {path, contents, contents + QStringLiteral("/MacOS"), contents + QStringLiteral("/Resources"),
                                  contents + QStringLiteral("/Resources/helper")})
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Owner read and write plus read for group and others is 0644; the executable adds the three
    // execute bits to reach 0755.
    const auto file = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(contents + QStringLiteral("/Info.plist"), file);
    QFile::setPermissions(contents + QStringLiteral("/Resources/helper/notes.txt"), file);
    QFile::setPermissions(contents + QStringLiteral("/MacOS/WendraloftMenu"),
                          file | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

} // namespace BundleFixture
