#!/usr/bin/env bash
# The tray item on a real panel: under a private Xvfb, D-Bus session and window manager (xfwm4),
# xfce4-panel with its systray plugin, once over StatusNotifierItem and once over XEmbed (the app
# on a session bus of its own where no watcher runs, the one case in which Qt uses XEmbed), and
# with the Ayatana indicator plugin and its service. On the systray: the item is registered (or
# embedded), its cell shows a flame at least 14 pixels high, a left click opens our menu within 40
# pixels of the icon, a right click the panel's own drawing of the exported menu (over
# StatusNotifierItem), and the tooltip carries no markup. Each time the app starts before the
# panel: it says once that there is no tray, and shows up when the panel comes. On the Ayatana
# indicator: the item is shown once it has a menu, with a flame at least 14 pixels high and the
# pill as its label; a click opens the exported menu beside the icon (never ours), and rows picked
# in it run their actions. Every step is awaited by a bounded poll, never a fixed sleep.
#   bash tests/Menu/check_panels.sh <build dir> <app>
# PANELS_SCREENSHOTS=<folder> also keeps pictures of each host's cell with and without a pill and
# of the open menus. Skips (exit 0) when a program is missing; ./test.sh installs them all.
set -u
build=${1:-build}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "panels: no build directory '$1'"; exit 1; }
app=${2:-$build/WendraloftMenu.app/Contents/MacOS/WendraloftMenu}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in Xvfb xfwm4 xfce4-panel dbus-run-session dbus-daemon dbus-send xdotool xprop xwininfo import convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "panels: skipped, $tool is not installed"
        exit 0
    fi
done
ayatana=/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service
if [ ! -x "$ayatana" ]; then
    echo "panels: skipped, ayatana-indicator-application is not installed"
    exit 0
fi
# The host's side of the exported menu (libdbusmenu through Python) tells which keys reach a row.
if ! /usr/bin/python3 -c 'import gi; gi.require_version("Dbusmenu", "0.4")' 2>/dev/null; then
    echo "panels: skipped, python3-gi with gir1.2-dbusmenu-glib-0.4 is not installed"
    exit 0
fi
[ -x "$app" ] || { echo "panels: $app is missing; build the project first"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/panels-XXXXXX")
# The settings daemon the bus started may still write its file as it goes.
cleanup() { for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && return; sleep 0.1; done; rm -rf "$work"; }
trap cleanup EXIT

# The panel: one row at the top, a spacer and the tray (the systray plugin speaks both protocols),
# or the Ayatana indicator plugin in its place.
panel_config() {
    local folder=$1/xfce4/xfconf/xfce-perchannel-xml plugin=$2
    mkdir -p "$folder"
    cat >"$folder/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="$plugin"/>
  </property>
</channel>
XML
}

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 app=$2 source_dir=$3 host=$4 shots=${5:-}
source "$source_dir/tools/private-display.sh"
xpids=()
trap stop_xpids EXIT
fail() {
    fail_with_logs "panels ($host)" "$*" "$work"/app*.out "$work"/app*.err "$work/panel.log" "$work/xvfb.log" "$work/xfwm.log"
}
say() { echo "panels ($host): $*"; }

# A status that needs the user: a pill of the helper's own words, with markup characters in it.
status() {
    local file=$1 attention=$2
    printf '{"schemaVersion":1,"pid":%d,"state":"running","serverReachable":true,"updatedAt":"%s","attention":%s}\n' \
        $$ "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$attention" >"$file.tmp" && mv "$file.tmp" "$file"
}
pill='[{"label":"<b>Fix</b>","title":"A & B"}]'

# Starts the app in dry-run with its own files; `bus` empty keeps this session's bus.
start_app() {
    local name=$1 bus=${2:-}
    mkdir -p "$work/$name"
    status "$work/$name/status.json" "$pill"
    env ${bus:+DBUS_SESSION_BUS_ADDRESS=$bus} WENDRALOFT_DRY_RUN=1 WENDRALOFT_STATUS_FILE="$work/$name/status.json" \
        WENDRALOFT_MENUBAR_FILE="$work/$name/menubar.json" WENDRALOFT_HOME="$work/$name/home" \
        QT_QPA_PLATFORM=xcb LANGUAGE=en LC_ALL=C.UTF-8 "$app" >"$work/$name.out" 2>"$work/$name.err" &
    app_pid=$!
    xpids+=($app_pid)
}

# The top panel's rows and their background, taken at the left end where nothing is drawn.
panel_strip() {
    import -window root "$work/screen.png" 2>/dev/null || return 1
    panel_height=$(xprop -root _NET_WORKAREA | sed -n 's/.*= [0-9]*, \([0-9]*\),.*/\1/p')
    [ -n "$panel_height" ] && [ "$panel_height" -gt 0 ] || return 1
    # Without the panel's border line at its foot.
    convert "$work/screen.png" -crop "1280x$((panel_height - 1))+0+0" +repage "$work/strip.png"
    background=$(convert "$work/strip.png" -format '%[pixel:p{2,2}]' info:)
}
# The box of everything drawn on the panel: our icon (and its label) is all there is on it.
find_cell() {
    panel_strip || return 1
    local box
    box=$(convert "$work/strip.png" -bordercolor "$background" -border 1 -fuzz 20% -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r cell_w cell_h cell_x cell_y <<<"$box"
    cell_x=$((${cell_x#+} - 1)) cell_y=$((${cell_y#+} - 1))
    [ "$cell_w" -gt 1 ] && [ "$cell_w" -lt 400 ] && [ "$cell_h" -ge 4 ]
}
# The icon's own height: the rows of the box's first 22 columns, where no label reaches.
flame_height() {
    convert "$work/strip.png" -crop "22x${panel_height}+${cell_x}+0" +repage -bordercolor "$background" -border 1 \
        -fuzz 20% -trim -format '%h' info:
}

# Our visible windows: the menu is the one at least 300 wide.
menu_rect() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ "$WIDTH" -ge 300 ]; then menu="$X $Y $WIDTH $HEIGHT"; return 0; fi
    done
    return 1
}
# A menu the panel draws itself: a window at least 300 by 100 that is neither ours nor the panel.
host_menu_rect() {
    local w geometry
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$app_pid" ] && continue
        # A window may go between the search and the question.
        geometry=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || continue
        eval "$geometry"
        if [ "$WIDTH" -ge 300 ] && [ "$WIDTH" -lt 1280 ] && [ "$HEIGHT" -ge 100 ]; then
            menu="$X $Y $WIDTH $HEIGHT"
            return 0
        fi
    done
    return 1
}
# The gap between the menu and the icon's box, 0 where they touch or overlap.
gap() {
    local mx my mw mh
    read -r mx my mw mh <<<"$menu"
    local dx=0 dy=0
    ((mx > $1 + $3)) && dx=$((mx - $1 - $3))
    (($1 > mx + mw)) && dx=$(($1 - mx - mw))
    ((my > $2 + $4)) && dy=$((my - $2 - $4))
    (($2 > my + mh)) && dy=$(($2 - my - mh))
    echo $((dx > dy ? dx : dy))
}

# A click with `button` on the icon's box opens the menu `finder` finds, within 40 px of the icon;
# it is left open. With a name, a picture of it is kept.
#   click_opens <button> menu_rect|host_menu_rect <x> <y> <w> <h> [<picture name>]
click_opens() {
    local button=$1 finder=$2 x=$3 y=$4 w=$5 h=$6 shot=${7:-}
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click "$button"
    poll 5 "$finder" || fail "a click ($button) on the icon opened no menu ($finder)"
    local distance
    distance=$(gap "$x" "$y" "$w" "$h")
    say "click $button: menu at $menu (x y w h), $distance px from the icon"
    ((distance <= 40)) || fail "the menu opened $distance px away from the icon"
    if [ -n "$shots" ] && [ -n "$shot" ]; then
        import -window root "$work/shot.png"
        local mx my mw mh
        read -r mx my mw mh <<<"$menu"
        convert "$work/shot.png" -crop "$((mw + 40))x$((my + mh + 4))+$((mx - 20))+0" +repage "$shots/panel-$shot.png"
    fi
}
close_menu() {
    xdotool key Escape
    poll 5 eval "! $1" || fail "Escape did not close the menu"
}
click_opens_menu() {
    click_opens 1 menu_rect "$@"
    close_menu menu_rect
}

# Picks the row the labels name (a row, or a submenu's then its row's) in the open host menu with
# the keys, as a user would: Down to each, Right into a submenu, which opens at its first row.
pick() {
    local steps n first=1 i
    steps=$(/usr/bin/python3 "$source_dir/tests/common/dbusmenu_client.py" "$(registered_name)" /MenuBar steps "$@") \
        || fail "the exported menu has no row $*: $steps"
    for n in $steps; do
        ((first)) || { xdotool key Right; n=$((n - 1)); }
        first=0
        for ((i = 0; i < n; i++)); do xdotool key Down; done
    done
    xdotool key Return
}
# The host's menu opened by a click on the icon runs the row the labels name: its line is printed.
#   runs_from_host_menu <line> <label> [<label>]
runs_from_host_menu() {
    local line=$1
    shift
    click_opens 1 host_menu_rect "$icon_x" "$cell_y" 22 "$cell_h"
    ! menu_rect || fail "our own menu opened beside the host's"
    pick "$@"
    poll 5 grep -qF "$line" "$work/app3.out" || fail "picking $* in the host's menu printed no '$line'"
    say "picked $* in the host's menu: $(grep -F "$line" "$work/app3.out" | tail -n 1)"
    poll 5 eval '! host_menu_rect' || fail "the host's menu stayed open"
    ! menu_rect || fail "our own menu opened after the host's"
}

# A tooltip shows below the panel, where the bare screen is black.
below_lit() {
    import -window root "$work/below.png" 2>/dev/null || return 1
    [ "$(convert "$work/below.png" -crop "500x120+780+$panel_height" -colorspace gray -format '%[max]' info:)" != 0 ]
}
hover() {
    xdotool mousemove 640 400
    poll 5 eval '! below_lit' || return 1
    xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2))
    poll 5 below_lit
}
keep_cell() {
    [ -n "$shots" ] || return 0
    import -window root "$work/shot.png"
    # The panel's right end, tooltip included, at twice the size so that pixels show.
    convert "$work/shot.png" -crop "420x110+860+0" +repage -filter point -resize 200% "$shots/panel-$1.png"
}

private_xserver "$work" 1280x800 || fail "Xvfb did not start"
xfwm4 --compositor=off >"$work/xfwm.log" 2>&1 & xpids+=($!)
poll 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || fail "xfwm4 did not start"

registered() {
    dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems \
        2>/dev/null | grep -q "org.kde.StatusNotifierItem-$app_pid-"
}
item_property() {
    dbus-send --session --print-reply --dest="$(registered_name)" /StatusNotifierItem \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "string:$1" 2>/dev/null
}
registered_name() { echo "org.kde.StatusNotifierItem-$app_pid-1"; }
no_tray_line="No system tray is available; the menu will appear when a panel with a tray starts."

case $host in
systray)
    # The app first: no panel, so no tray at all.
    start_app app1
    poll 10 grep -qxF "$no_tray_line" "$work/app1.out" || fail "no line said that there is no tray"
    say "before the panel: $no_tray_line"
    xfce4-panel >"$work/panel.log" 2>&1 & panel_pid=$!; xpids+=($panel_pid)
    poll 15 registered || fail "the item did not register with the panel's watcher"
    say "registered with the panel's watcher"
    poll 10 find_cell || fail "no icon appeared on the panel"
    [ "$(grep -cxF "$no_tray_line" "$work/app1.out")" = 1 ] || fail "the no-tray line came more than once"
    # Only our own item: the XEmbed icon of the time before the panel is gone.
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        fail "a window of ours is on the screen besides the item: $(xdotool getwindowgeometry "$w" | tr '\n' ' ')"
    done
    height=$(flame_height)
    say "over StatusNotifierItem: cell at $cell_x,$cell_y ${cell_w}x$cell_h, flame $height px high"
    ((height >= 14)) || fail "the flame is $height px high"
    tip=$(item_property ToolTip)
    echo "$tip" | grep -q 'Wendraloft — Something needs you' || fail "unexpected tooltip: $tip"
    ! echo "$tip" | grep -q '<' || fail "the tooltip carries markup: $tip"
    hover "$cell_x" "$cell_y" "$cell_w" "$cell_h" || fail "no tooltip appeared over the icon"
    keep_cell xfce-sni-pill
    ! grep -q 'from markup' "$work/panel.log" || fail "the panel could not read the tooltip: $(grep 'from markup' "$work/panel.log")"
    click_opens_menu "$cell_x" "$cell_y" "$cell_w" "$cell_h" xfce-sni-menu
    # A right click: the panel draws the exported menu itself.
    click_opens 3 host_menu_rect "$cell_x" "$cell_y" "$cell_w" "$cell_h" xfce-sni-exported
    ! menu_rect || fail "our own menu opened on a right click"
    close_menu host_menu_rect
    if [ -n "$shots" ]; then
        status "$work/app1/status.json" '[]'
        poll 15 eval "item_property XAyatanaLabel | grep -q 'string \"\"'" || fail "the pill stayed"
        hover "$cell_x" "$cell_y" "$cell_w" "$cell_h"
        keep_cell xfce-sni-plain
    fi
    kill "$app_pid"; wait "$app_pid" 2>/dev/null

    # XEmbed: a bus of the app's own has no watcher. Again the app comes first, the panel (its
    # tray) after it.
    kill "$panel_pid"; wait "$panel_pid" 2>/dev/null
    poll 5 eval '! xwininfo -root -children 2>/dev/null | grep -q xfce4-panel' || fail "the panel did not end"
    dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile >"$work/bus" || fail "no second bus"
    own_bus=$(sed -n 1p "$work/bus"); xpids+=($(sed -n 2p "$work/bus"))
    start_app app2 "$own_bus"
    poll 10 grep -qxF "$no_tray_line" "$work/app2.out" || fail "no line said that there is no tray"
    xfce4-panel >>"$work/panel.log" 2>&1 & xpids+=($!)
    embedded() {
        local w
        for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -lt 40 ]; then
                icon="$X $Y $WIDTH $HEIGHT"; return 0
            fi
        done
        return 1
    }
    poll 10 embedded || fail "the item was not embedded in the panel's tray"
    read -r ix iy iw ih <<<"$icon"
    panel_strip || fail "no picture of the panel"
    cell_x=$ix
    height=$(convert "$work/strip.png" -crop "${iw}x${ih}+${ix}+${iy}" +repage -bordercolor "$background" -border 1 \
        -fuzz 20% -trim -format '%h' info:)
    say "over XEmbed: icon at $ix,$iy ${iw}x$ih, flame $height px high"
    ((height >= 14)) || fail "the flame is $height px high"
    [ "$(grep -cxF "$no_tray_line" "$work/app2.out")" = 1 ] || fail "the no-tray line came more than once"
    hover "$ix" "$iy" "$iw" "$ih" || fail "no tooltip appeared over the icon"
    keep_cell xfce-xembed-pill
    click_opens_menu "$ix" "$iy" "$iw" "$ih" xfce-xembed-menu
    if [ -n "$shots" ]; then
        # The tooltip follows the headline, which changes with the pill's going.
        status "$work/app2/status.json" '[]'
        poll 15 grep -q '^STATE green' "$work/app2.out" || fail "the state stayed"
        hover "$ix" "$iy" "$iw" "$ih"
        keep_cell xfce-xembed-plain
    fi
    ;;
indicator)
    # Ayatana's host: its service owns the watcher and the indicator plugin draws what it reports.
    /usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service >"$work/ayatana.log" 2>&1 & xpids+=($!)
    xfce4-panel >"$work/panel.log" 2>&1 & xpids+=($!)
    poll 10 eval 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true' \
        || fail "no watcher"
    start_app app3
    poll 15 registered || fail "the item did not register with the Ayatana watcher"
    # The host takes an item only once it has a menu: it lists ours with its menu and the pill.
    pill_text=$(item_property XAyatanaLabel | sed -n 's/^ *variant *string "\(.*\)"$/\1/p')
    [ -n "$pill_text" ] || fail "the item carries no label"
    listed() {
        dbus-send --session --print-reply --dest=org.ayatana.indicator.application \
            /org/ayatana/indicator/application/service org.ayatana.indicator.application.service.GetApplications \
            2>/dev/null >"$work/apps"
        grep -qF "string \"$(registered_name)\"" "$work/apps" && grep -qF 'object path "/MenuBar"' "$work/apps" \
            && grep -qF "string \"$pill_text\"" "$work/apps"
    }
    poll 10 listed || fail "the host does not list the item with its menu and label: $(cat "$work/apps")"
    poll 10 eval 'find_cell && [ "$cell_w" -gt 40 ]' || fail "no icon with a label appeared"
    icon_x=$cell_x
    height=$(flame_height)
    say "Ayatana indicator: cell with the label \"$pill_text\" at $cell_x,$cell_y ${cell_w}x$cell_h, flame $height px high"
    ((height >= 14)) || fail "the flame is $height px high"
    keep_cell ayatana-pill
    # A click opens the exported menu as the host draws it, beside the icon; ours never opens.
    click_opens 1 host_menu_rect "$icon_x" "$cell_y" 22 "$cell_h" ayatana-menu
    ! menu_rect || fail "our own menu opened on the Ayatana host"
    close_menu host_menu_rect
    # Rows picked in it run what the rich rows run: a switch, and the attention item's Later (in
    # the submenu of its row, which reads as the helper wrote it), which takes the pill away.
    runs_from_host_menu "small-model off" "Small model"
    runs_from_host_menu "DRY_RUN settle later" "<b>Fix</b> A & B" "Later"
    poll 10 eval 'find_cell && [ "$cell_w" -lt 30 ]' || fail "the label stayed after Later"
    keep_cell ayatana-plain
    ;;
esac
say "PASS"
SESSION

run_host() {
    local host=$1 plugin=$2
    mkdir -p "$work/$host/config" "$work/$host/runtime"
    chmod 700 "$work/$host/runtime"
    panel_config "$work/$host/config" "$plugin"
    # Set before the bus starts: the settings daemon it starts on demand takes them from it.
    # The bus's own chatter goes to a log; the accessibility bus is not wanted.
    env -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER HOME="$work/$host" XDG_CONFIG_HOME="$work/$host/config" \
        XDG_CACHE_HOME="$work/$host/cache" XDG_DATA_HOME="$work/$host/data" XDG_RUNTIME_DIR="$work/$host/runtime" \
        NO_AT_BRIDGE=1 GTK_A11Y=none \
        dbus-run-session -- bash "$work/session.sh" "$work/$host" "$app" "$source_dir" "$host" "${PANELS_SCREENSHOTS:-}" \
        2>"$work/$host-bus.log"
}

shots=${PANELS_SCREENSHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"
run_host systray systray || exit 1
run_host indicator indicator || exit 1
echo "panels: PASS"
