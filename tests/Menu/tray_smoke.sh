#!/usr/bin/env bash
# Smoke run on a real X tray: under Xvfb with trayer as the tray host and dunst as the notification
# server, the icon appears, a click on it opens the menu, and a click on a notification reaches
# the action. Not part of CTest; run by hand:
#   bash tests/Menu/tray_smoke.sh <build dir>
# SMOKE_SCREENSHOT=<png> also keeps a screenshot with the menu open.
# Skips (exit 0) when Xvfb, trayer, dunst, xdotool or dbus-run-session is missing.
set -u
build=${1:-build}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "tray smoke: no build directory '$1'"; exit 1; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in Xvfb trayer dunst xdotool dbus-run-session pkg-config g++; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "tray smoke: skipped, $tool is not installed"
        exit 0
    fi
done
library="$build/libwendraloft.a"
[ -f "$library" ] || { echo "tray smoke: $library is missing; build the project first"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tray-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A small driver over the library: the tray icon with its menu, and one notification.
cat >"$work/driver.cpp" <<'EOF'
#include "Menu/MenuPlan.h"
#include "Menu/Notifications.h"
#include "Menu/StatusImage.h"
#include "Platform/StatusItem.h"
#include "Runtime/Diagnostics.h"
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const auto say = [](const QString &line) { Diagnostics::writeLine(line); };
    QMenu menu;
    menu.setMinimumWidth(368);
    menu.addAction(QStringLiteral("Smoke row"));
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        QTimer::singleShot(200, [&] {
            const QRect r = menu.geometry();
            say(QStringLiteral("MENU_SHOWN %1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
            if (qEnvironmentVariableIsSet("SMOKE_SCREENSHOT"))
                QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("SMOKE_SCREENSHOT"));
        });
    });
    StatusItem item;
    item.setMenu(&menu);
    item.setImage(StatusImage::compose(Branding::flame(Qt::white), QColor(46, 125, 91),
                                       Branding::pill(QStringLiteral("2"), MenuPlan::Tone::needsYou)));
    item.setToolTip(QStringLiteral("Wendraloft — smoke"));
    item.show();
    Notifications notifications(false, std::make_shared<SettingsDefaults>(qEnvironmentVariable("SMOKE_SETTINGS")), say);
    notifications.perform = [&](const Action &action) { say(QStringLiteral("ACTION ") + action.identifier()); };
    notifications.start();
    QTimer::singleShot(1500, [&] {
        say(QStringLiteral("TRAY %1").arg(item.trayAvailable() ? 1 : 0));
        notifications.send(Notice{QStringLiteral("smoke"), QStringLiteral("Wendraloft"),
                                  QStringLiteral("Smoke test <b>&</b>"), Action::window(QStringLiteral("general"))});
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}
EOF
if ! g++ -std=c++20 -fPIC -I"$source_dir/src" $(pkg-config --cflags Qt6Widgets Qt6DBus Qt6Network) \
        "$work/driver.cpp" "$library" $(pkg-config --libs Qt6Widgets Qt6DBus Qt6Network) -o "$work/driver" \
        2>"$work/compile.log"; then
    echo "tray smoke: the driver does not build"; cat "$work/compile.log"; exit 1
fi
sed 's/^\(\s*mouse_left_click\s*=\).*/\1 do_action, close_current/' /etc/xdg/dunst/dunstrc >"$work/dunstrc"

cat >"$work/session.sh" <<'EOF'
#!/usr/bin/env bash
set -u
work=$1
pids=()
stop() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; }
trap stop EXIT
fail() { echo "tray smoke: FAIL: $*"; echo "--- driver output"; cat "$work/out"; exit 1; }
wait_for() { # pattern, seconds
    for _ in $(seq $(($2 * 10))); do grep -q "$1" "$work/out" && return 0; sleep 0.1; done
    return 1
}

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 32 --tint 0x303030 --transparent true \
    --alpha 0 --iconspacing 4 >"$work/trayer.log" 2>&1 & pids+=($!)
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 & pids+=($!)
sleep 1

export QT_QPA_PLATFORM=xcb SMOKE_SETTINGS="$work/settings.ini" XDG_CONFIG_HOME="$work/config" HOME="$work"
"$work/driver" >"$work/out" 2>"$work/driver.log" & pids+=($!)
wait_for '^TRAY ' 10 || fail "the driver did not start"
grep -q '^TRAY 1' "$work/out" || fail "no tray is available to the application"

# The icon: trayer embeds our window; find it by its size in the tray's top-right corner.
icon=$(xdotool search --onlyvisible --name driver 2>/dev/null | head -n1)
if [ -z "$icon" ]; then
    icon=$(xdotool search --onlyvisible --class driver 2>/dev/null | head -n1)
fi
[ -n "$icon" ] || fail "the icon did not appear in the tray"
eval "$(xdotool getwindowgeometry --shell "$icon")"
echo "tray smoke: icon at $X,$Y size ${WIDTH}x$HEIGHT"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_for '^MENU_SHOWN ' 5 || fail "a click on the icon did not open the menu"
echo "tray smoke: $(grep '^MENU_SHOWN ' "$work/out")"
xdotool key Escape
sleep 0.5

# The notification sits at dunst's top right; a left click runs its default action.
for _ in $(seq 30); do [ "$(dunstctl count displayed 2>/dev/null)" = "1" ] && break; sleep 0.1; done
[ "$(dunstctl count displayed 2>/dev/null)" = "1" ] || fail "the notification was not shown"
xdotool mousemove 860 62 click 1
wait_for '^ACTION window:general' 5 || fail "a click on the notification did not reach the action"
echo "tray smoke: notification click ran $(grep '^ACTION ' "$work/out")"
echo "tray smoke: PASS"
EOF
dbus-run-session -- bash "$work/session.sh" "$work"
