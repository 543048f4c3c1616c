// The service's web host, its support address and the hosts of the outside AI services, chosen once
// in one record; everything that builds an address reads it from here.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

struct Endpoints {
    // Host names in lower case, always used with https.
    QString webHost;
    // A port for the web host; none shipped, so addresses carry none (tests point it at a local server).
    std::optional<int> webPort;
    QString supportEmail;
    QString claudeHost;
    QString chatgptHost;
    QString grokHost;
    // The authority of Cursor's deep links ("cursor://<authority>/…").
    QString cursorAuthority;

    bool operator==(const Endpoints &) const = default;

    // The shipped values.
    static Endpoints standard();
    // The same record with every host in lower case.
    Endpoints lowerCased() const;
    // The record in force: the shipped values unless a test replaced them.
    static const Endpoints &current();
    static void setCurrentForTesting(const Endpoints &endpoints);
    static void resetForTesting();

    // Addresses on the service's web host.
    QUrl web(const QString &path = QStringLiteral("/")) const;
    QUrl site() const { return web(QStringLiteral("/")); }
    QUrl workspace() const { return web(QStringLiteral("/workspace")); }
    QUrl mcp() const { return web(QStringLiteral("/mcp")); }
    QUrl releaseManifest() const { return web(QStringLiteral("/download/Wendraloft-mac.json")); }
    QUrl manualDownload() const { return web(QStringLiteral("/download/Wendraloft.zip")); }
    // The installer script and its detached Ed25519 signature.
    QUrl installerScript() const { return web(QStringLiteral("/install.sh")); }
    QUrl installerSignature() const { return web(QStringLiteral("/install.sh.sig")); }

    // The outside web chats, with a first sentence in the query key "q". The sentence keeps the
    // characters a query allows but "&=+?#", so it cannot end the value or start another item.
    // An invalid address when the sentence cannot be encoded.
    QUrl claudeChat(const QString &sentence) const;
    QUrl chatgptChat(const QString &sentence) const;
};
