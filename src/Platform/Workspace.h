// Opening links and starting apps through the desktop: links with xdg-open (judged by its exit
// status), apps by their desktop entry started with gio launch, or by name from PATH.
#pragma once

#include "DesktopEnvironment.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens a link; `done` gets true when it was opened. Runs on the main thread, later.
    virtual void openURL(const QString &link, std::function<void(bool opened)> done) = 0;
    // The desktop entry of an app, found by its id ("<id>.desktop" in the XDG data folders).
    virtual std::optional<QString> applicationForBundleIdentifier(const QString &bundleIdentifier) = 0;
    // The desktop entry of the app that would open the URL (the default handler of its scheme),
    // or none; `done` runs once, on the main thread, later.
    virtual void applicationForURL(const QUrl &url, std::function<void(std::optional<QString> entry)> done) = 0;
    // Starts the app of a desktop entry; `done` gets the error text when that failed. Throws
    // RuntimeError when the launcher cannot be started at all.
    virtual void openApplication(const QString &desktopEntry,
                                 std::function<void(std::optional<QString> error)> done) = 0;
    // Starts an app by its display name: the desktop entry whose Name= is that name, else the
    // lower-cased name on PATH. Its outcome is not read. False when there is no such app; throws
    // RuntimeError when the app or its launcher cannot be started.
    virtual bool launchApplication(const QString &name) = 0;
};

class DesktopWorkspace final : public Workspace {
public:
    explicit DesktopWorkspace(DesktopEnvironment environment = DesktopEnvironment::system());

    void openURL(const QString &link, std::function<void(bool opened)> done) override;
    std::optional<QString> applicationForBundleIdentifier(const QString &bundleIdentifier) override;
    void applicationForURL(const QUrl &url, std::function<void(std::optional<QString> entry)> done) override;
    void openApplication(const QString &desktopEntry, std::function<void(std::optional<QString> error)> done) override;
    bool launchApplication(const QString &name) override;

    // The desktop entry whose [Desktop Entry] Name= equals `name` and that may be shown.
    std::optional<QString> applicationNamed(const QString &name) const;
    // The desktop entry with this desktop-file id ("vendor-app.desktop" is also
    // applications/vendor/app.desktop); the first folder that has the id decides, and a hidden
    // entry there means none.
    std::optional<QString> applicationWithId(const QString &desktopId) const;

    // How long the handler query may take before it counts as none.
    static constexpr int handlerQueryLimitMs = 2000;

private:
    DesktopEnvironment m_environment;
};
