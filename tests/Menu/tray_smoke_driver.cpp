// The tray smoke check's program: the tray icon with a menu, and one notification, each step
// announced on standard output so the check can wait for it instead of sleeping.
#include "Menu/Notifications.h"
#include "Menu/StatusImage.h"
#include "Platform/Defaults.h"
#include "Platform/StatusItem.h"
#include "Support/Diagnostics.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const auto say = [](const QString &line) { Diagnostics::writeLine(line); };
    QMenu menu;
    menu.setMinimumWidth(368);
    menu.addAction(QStringLiteral("Smoke row"));
    // Said once the open menu is on the screen, so a screenshot shows it.
    QTimer exposed;
    exposed.setInterval(20);
    QObject::connect(&exposed, &QTimer::timeout, [&] {
        if (!menu.windowHandle() || !menu.windowHandle()->isExposed())
            return;
        exposed.stop();
        const QRect r = menu.geometry();
        say(QStringLiteral("MENU_SHOWN %1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        if (qEnvironmentVariableIsSet("SMOKE_SCREENSHOT"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("SMOKE_SCREENSHOT"));
    });
    QObject::connect(&menu, &QMenu::aboutToShow, &exposed, qOverload<>(&QTimer::start));
    QObject::connect(&menu, &QMenu::aboutToHide, [&] { say(QStringLiteral("MENU_HIDDEN")); });

    StatusItem item;
    item.setMenu(&menu);
    item.setIcon(StatusImage::icons(QColor(46, 125, 91)));
    item.setToolTip(QStringLiteral("Wendraloft — smoke"));
    item.setLabel(QStringLiteral("2 need you"));
    item.show();
    Notifications notifications(false, std::make_shared<SettingsDefaults>(qEnvironmentVariable("SMOKE_SETTINGS")), say);
    notifications.perform = [&](const Action &action) { say(QStringLiteral("ACTION ") + action.identifier()); };
    notifications.start();

    // The tray host may come up after us: wait for it, a bounded number of times.
    int tries = 0;
    QTimer waiting;
    waiting.setInterval(100);
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        const bool available = item.trayAvailable();
        if (!available && ++tries < 100)
            return;
        waiting.stop();
        say(QStringLiteral("TRAY %1").arg(available ? 1 : 0));
        notifications.send(Notice{QStringLiteral("smoke"), QStringLiteral("Wendraloft"),
                                  QStringLiteral("Smoke test <b>&</b>"), Action::window(QStringLiteral("general"))});
    });
    waiting.start();
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
