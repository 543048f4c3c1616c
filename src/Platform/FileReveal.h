// Showing a file in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on the session
// bus; with no file manager there, the folder is opened through the workspace instead.
#pragma once

#include "Workspace.h"

#include <QDBusConnection>
#include <QString>
#include <memory>

class FileReveal {
public:
    virtual ~FileReveal() = default;
    // Shows `file` selected in its folder `folder`; the caller has checked both. Never throws.
    virtual void reveal(const QString &file, const QString &folder) = 0;

    static std::shared_ptr<FileReveal> standard();
};

class FileManagerReveal final : public FileReveal {
public:
    FileManagerReveal(std::shared_ptr<Workspace> workspace, const QDBusConnection &bus = QDBusConnection::sessionBus());
    void reveal(const QString &file, const QString &folder) override;

    static const QString service;

private:
    std::shared_ptr<Workspace> m_workspace;
    QDBusConnection m_bus;
};
