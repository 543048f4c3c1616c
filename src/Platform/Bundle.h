// The application bundle: WendraloftMenu.app/Contents/ with Info.plist, MacOS/ and Resources/. The
// running binary finds its bundle two levels above its own directory.
#pragma once

#include <QHash>
#include <QString>
#include <optional>

class Bundle {
public:
    // The bundle at a path ending in ".app"; its information keys are read from Contents/Info.plist.
    explicit Bundle(const QString &path);

    // The bundle that holds the running binary; one without information keys when the binary runs
    // outside a bundle.
    static Bundle main();

    QString path() const { return m_path; }
    QString contentsPath() const;
    // The string value of an information key; none when it is missing or not a string.
    std::optional<QString> infoString(const QString &key) const;
    std::optional<QString> identifier() const { return infoString(QStringLiteral("CFBundleIdentifier")); }

private:
    QString m_path;
    QHash<QString, QString> m_info;
};
