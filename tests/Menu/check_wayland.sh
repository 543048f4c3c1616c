#!/usr/bin/env bash
# The app under Wayland, where no application can place a popup beside a panel icon: on a headless
# Weston with a private D-Bus session and Ayatana's watcher service, the scripted click of
# --show-menu opens no window of ours; the item registers with its exported menu; a host's
# Activate and ContextMenu are refused as unknown methods (hosts then open the exported menu); and
# a row clicked in the exported menu through libdbusmenu, the hosts' own library, runs its action.
# Every step is awaited by a bounded poll, never a fixed sleep.
#   bash tests/Menu/check_wayland.sh <build dir> [app]
# Skips (exit 0) when Weston, Qt's Wayland plugin, the watcher or libdbusmenu's Python client is
# missing; ./test.sh installs them all.
set -u
build=${1:-build}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "wayland: no build directory '$1'"; exit 1; }
app=${2:-$build/WendraloftMenu.app/Contents/MacOS/WendraloftMenu}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

skip() { echo "wayland: skipped, $1 is not installed"; exit 0; }
for tool in weston dbus-run-session dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool"
done
dpkg-query -W -f='${Status}' qt6-wayland 2>/dev/null | grep -q 'install ok installed' || skip "qt6-wayland"
[ -x /usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service ] \
    || skip "ayatana-indicator-application"
/usr/bin/python3 -c 'import gi; gi.require_version("Dbusmenu", "0.4")' 2>/dev/null || skip "gir1.2-dbusmenu-glib-0.4"
[ -x "$app" ] || { echo "wayland: $app is missing; build the project first"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wayland-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 app=$2 source_dir=$3
# For poll and the helpers that end a check; no X display here.
source "$source_dir/tools/private-display.sh"
xpids=()
trap stop_xpids EXIT
fail() { fail_with_logs wayland "$*" "$work"/app*.out "$work"/app*.err "$work/weston.log"; }
say() { echo "wayland: $*"; }

export XDG_RUNTIME_DIR=$work/runtime WAYLAND_DISPLAY=wendraloft-$$
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 >"$work/weston.log" 2>&1 & xpids+=($!)
poll 10 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "Weston did not start"
/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service >"$work/ayatana.log" 2>&1 & xpids+=($!)
poll 10 eval 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true' \
    || fail "no watcher"

mkdir -p "$work/app"
printf '{"schemaVersion":1,"pid":%d,"state":"running","serverReachable":true,"updatedAt":"%s","attention":[{"label":"web","title":"Which date format?"}]}\n' \
    $$ "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$work/app/status.json"
# Qt's Wayland plugin leaves a few objects of libwayland-client behind at exit; that is not ours
# to mend, and under AddressSanitizer it would fail the run.
printf 'leak:libwayland-client.so\n' >"$work/lsan.supp"
start_app() {
    local name=$1
    shift
    env LSAN_OPTIONS="suppressions=$work/lsan.supp" QT_QPA_PLATFORM=wayland WENDRALOFT_DRY_RUN=1 WENDRALOFT_STATUS_FILE="$work/app/status.json" \
        WENDRALOFT_MENUBAR_FILE="$work/app/menubar.json" WENDRALOFT_HOME="$work/app/home" XDG_CONFIG_HOME="$work/config" \
        LANGUAGE=en LC_ALL=C.UTF-8 "$app" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    app_pid=$!
    xpids+=($app_pid)
}
gone() { ! kill -0 "$app_pid" 2>/dev/null; }

# The scripted click comes at 0.5 s and the bounds of our open windows are printed at 2 s; the
# app quits at 3 s. Under Wayland no window of ours opens.
start_app app1 --show-menu --quit-after 3
poll 15 gone || fail "the app did not quit"
wait "$app_pid" || fail "the app ended with status $?"
grep -q '^STATE ' "$work/app1.out" || fail "the app did not run"
! grep -q '^MENU_RECT' "$work/app1.out" || fail "our menu opened as a window: $(grep '^MENU_RECT' "$work/app1.out")"
say "the scripted click opened no window of ours"

start_app app2
name="org.kde.StatusNotifierItem-$app_pid-1"
registered() {
    dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems \
        2>/dev/null | grep -q "$name"
}
poll 15 registered || fail "the item did not register with the watcher"
menu=$(dbus-send --session --print-reply --dest="$name" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierItem string:Menu 2>&1)
echo "$menu" | grep -qF 'object path "/MenuBar"' || fail "the item names no exported menu: $menu"
say "registered, its menu at /MenuBar"

for method in Activate ContextMenu; do
    answer=$(dbus-send --session --print-reply --dest="$name" /StatusNotifierItem \
        "org.kde.StatusNotifierItem.$method" int32:600 int32:12 2>&1)
    echo "$answer" | grep -q 'org.freedesktop.DBus.Error.UnknownMethod' || fail "$method was not refused: $answer"
    say "$method refused: $answer"
done

clicked=$(/usr/bin/python3 "$source_dir/tests/common/dbusmenu_client.py" "$name" /MenuBar click "Small model" 2>&1) \
    || fail "the exported menu did not take the click: $clicked"
poll 5 grep -qF "small-model off" "$work/app2.out" || fail "the click in the exported menu ran nothing"
say "a click in the exported menu: $(grep -F "small-model off" "$work/app2.out")"
kill "$app_pid"
poll 10 gone || fail "the app did not end on SIGTERM"
say "PASS"
SESSION

env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1 \
    dbus-run-session -- bash "$work/session.sh" "$work" "$app" "$source_dir" 2>"$work/bus.log"
