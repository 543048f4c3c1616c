/*
 * Keeps one process-wide record of hosts and builds https addresses from whichever record a method
 * is called on. Both the shipped values and a test's replacement pass through lowerCased() before
 * they are stored, so readers of current() get lower-case hosts.
 */
#include "Endpoints.h"

namespace {
// The record is built on first use. Replacing it assigns to the same object, so a reference
// obtained earlier from current() shows the new values.
Endpoints &slot()
{
    static Endpoints value = Endpoints::standard();
    return value;
}
} // namespace

Endpoints Endpoints::standard()
{
    Endpoints e;
    e.webHost = QStringLiteral("wendraloft.com");
    e.supportEmail = QStringLiteral("support@wendraloft.com");
    e.claudeHost = QStringLiteral("claude.ai");
    e.chatgptHost = QStringLiteral("chatgpt.com");
    e.grokHost = QStringLiteral("grok.com");
    e.cursorAuthority = QStringLiteral("anysphere.cursor-deeplink");
    return e.lowerCased();
}

Endpoints Endpoints::lowerCased() const
{
    Endpoints e = *this;
    // The support address is not in this list and keeps its spelling.
    for (QString *host : {&e.webHost, &e.claudeHost, &e.chatgptHost, &e.grokHost, &e.cursorAuthority})
        *host = host->toLower();
    return e;
}

const Endpoints &Endpoints::current()
{
    return slot();
}

void Endpoints::setCurrentForTesting(const Endpoints &endpoints)
{
    slot() = endpoints.lowerCased();
}

void Endpoints::resetForTesting()
{
    slot() = standard();
}

QUrl Endpoints::web(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webHost);
    if (webPort)
        url.setPort(*webPort);
    url.setPath(path);
    return url;
}

namespace {
QUrl chat(const QString &host, const QString &path, const QString &sentence)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    // Letters, digits and the listed marks stay as they are and the rest is escaped: "a&b c"
    // becomes "a%26b%20c". Strict mode then takes this finished text without repairing it.
    const QString value = QString::fromLatin1(QUrl::toPercentEncoding(sentence, QByteArrayLiteral("!$'()*,;:@/")));
    url.setQuery(QStringLiteral("q=") + value, QUrl::StrictMode);
    return url;
}
} // namespace

QUrl Endpoints::claudeChat(const QString &sentence) const
{
    return chat(claudeHost, QStringLiteral("/new"), sentence);
}

QUrl Endpoints::chatgptChat(const QString &sentence) const
{
    return chat(chatgptHost, QStringLiteral("/"), sentence);
}
