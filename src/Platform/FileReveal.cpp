/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the folder through the
 * workspace when that fails. reveal() returns at once; the fallback runs either directly, with no
 * bus connection, or from the reply.
 */
#include "FileReveal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

const QString FileManagerReveal::service = QStringLiteral("org.freedesktop.FileManager1");

std::shared_ptr<FileReveal> FileReveal::standard()
{
    return std::make_shared<FileManagerReveal>(std::make_shared<DesktopWorkspace>());
}

FileManagerReveal::FileManagerReveal(std::shared_ptr<Workspace> workspace, const QDBusConnection &bus)
    : m_workspace(std::move(workspace)), m_bus(bus)
{
}

void FileManagerReveal::reveal(const QString &file, const QString &folder)
{
    // A copy for the lambda, which may run after this object is gone.
    const std::shared_ptr<Workspace> workspace = m_workspace;
    const QString folderLink = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    auto openFolder = [workspace, folderLink] {
        if (workspace)
            workspace->openURL(folderLink, [](bool) {});
    };
    if (!m_bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is started on demand must not stall the window.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000));
    // The watcher is its own context and the lambda holds no pointer to this object. An error
    // reply, which includes the timeout of 10000 ms, opens the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher *w) {
        if (QDBusPendingReply<>(*w).isError())
            openFolder();
        w->deleteLater();
    });
}
