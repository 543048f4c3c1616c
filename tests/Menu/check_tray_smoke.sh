#!/usr/bin/env bash
# Smoke run on a real X tray: under Xvfb with trayer as the tray host and dunst as the notification
# server, the icon appears, a click on it opens the menu, and a click on a notification reaches
# the action. Every step is awaited by a bounded poll, never a fixed sleep.
#   bash tests/Menu/check_tray_smoke.sh <build dir> [app]
# SMOKE_SCREENSHOT=<png> keeps a screenshot with the menu open; WENDRALOFT_SMOKE_DISPLAY=<n> uses
# that display number instead of one the X server picks. Skips (exit 0) when a tool is missing;
# ./test.sh installs them all.
set -u
build=${1:-build}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "tray smoke: no build directory '$1'"; exit 1; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in Xvfb trayer dunst dunstctl dbus-send xdotool dbus-run-session; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "tray smoke: skipped, $tool is not installed"
        exit 0
    fi
done
driver="$build/tests/tray_smoke_driver"
[ -x "$driver" ] || { echo "tray smoke: $driver is missing; build the project first"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tray-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT
sed 's/^\(\s*mouse_left_click\s*=\).*/\1 do_action, close_current/' /etc/xdg/dunst/dunstrc >"$work/dunstrc"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 driver=$2
source "$3/tools/private-display.sh"
xpids=()
trap stop_xpids EXIT
fail() { echo "tray smoke: FAIL: $*"; echo "--- driver output"; cat "$work/out" 2>/dev/null; exit 1; }
said() { grep -q "$1" "$work/out" 2>/dev/null; }

private_display "$work" 1024x600 "${WENDRALOFT_SMOKE_DISPLAY:-}" || fail "Xvfb or trayer did not start"
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 & xpids+=($!)
# Asked of the bus itself: a question to the name would start another server by activation.
owned() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.Notifications 2>/dev/null | grep -q true
}
poll 10 owned || fail "dunst did not start"

export QT_QPA_PLATFORM=xcb SMOKE_SETTINGS="$work/settings.ini" XDG_CONFIG_HOME="$work/config" HOME="$work"
"$driver" >"$work/out" 2>"$work/driver.log" & xpids+=($!)
poll 15 said '^TRAY ' || fail "the driver did not start"
said '^TRAY 1' || fail "no tray is available to the application"

# The icon: trayer embeds our window; find it by its name or class.
find_icon() {
    icon=$(xdotool search --onlyvisible --name tray_smoke_driver 2>/dev/null | head -n1)
    [ -n "$icon" ] || icon=$(xdotool search --onlyvisible --class tray_smoke_driver 2>/dev/null | head -n1)
    [ -n "$icon" ]
}
poll 10 find_icon || fail "the icon did not appear in the tray"
eval "$(xdotool getwindowgeometry --shell "$icon")"
echo "tray smoke: icon at $X,$Y size ${WIDTH}x$HEIGHT"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
poll 5 said '^MENU_SHOWN ' || fail "a click on the icon did not open the menu"
echo "tray smoke: $(grep '^MENU_SHOWN ' "$work/out")"
xdotool key Escape
poll 5 said '^MENU_HIDDEN' || fail "Escape did not close the menu"

# The notification sits at dunst's top right; a left click runs its default action.
shown() { [ "$(dunstctl count displayed 2>/dev/null)" = "1" ]; }
poll 5 shown || fail "the notification was not shown"
xdotool mousemove 860 62 click 1
poll 5 said '^ACTION window:general' || fail "a click on the notification did not reach the action"
echo "tray smoke: notification click ran $(grep '^ACTION ' "$work/out")"
echo "tray smoke: PASS"
SESSION
env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session -- bash "$work/session.sh" "$work" "$driver" "$source_dir"
