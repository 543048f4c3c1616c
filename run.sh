#!/usr/bin/env bash
# Usage: ./run.sh [--live] [arguments for the app]   (./run.sh --help prints this)
# Builds what is missing (showing its progress) and starts the tray app.
#   ./run.sh          dry-run against a copy of examples/ in a temporary folder: nothing outside that
#                     folder is touched, and actions print "DRY_RUN ..." lines instead of acting.
#   ./run.sh --live   against your real helper files under ~/.wendraloft.
# Further arguments go to the app (in dry-run: --show-menu, --show-setup N, --quit-after S, ...).
# Without a display, the dry-run demo runs on a private X display (Xvfb, with trayer as the tray),
# opens the menu and writes menu.png of the screen into the current folder, then window.png of the
# main window, which the menu's "All tasks" key opens (with xdotool).
# WENDRALOFT_APP=<binary> runs that binary instead of building one; WENDRALOFT_DEMO_DISPLAY=<n>
# uses that display number for the private display instead of one the X server picks.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
root=$PWD

if [[ ${1:-} == --help || ${1:-} == -h ]]; then
  # The comment above, without its marks.
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi

live=0
if [[ ${1:-} == --live ]]; then live=1; shift; fi

headless=0
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  need=()
  command -v Xvfb >/dev/null 2>&1 || need+=(xvfb)
  command -v trayer >/dev/null 2>&1 || need+=(trayer)
  command -v import >/dev/null 2>&1 || need+=(imagemagick)
  command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
  if ((live || ${#need[@]})); then
    if ((live)); then
      echo "No display to show the tray on: set DISPLAY, or run the demo without --live." >&2
    else
      echo "No display to show the tray on; to see the demo on a private one: sudo apt-get install ${need[*]}" >&2
    fi
    exit 1
  fi
  headless=1
fi

if [[ -n ${WENDRALOFT_APP:-} ]]; then
  app=$WENDRALOFT_APP
else
  if [[ ! -f build/CMakeCache.txt ]]; then
    echo "Configuring the build in build/ ..." >&2
    log=$(mktemp)
    cmake --preset default >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
  fi
  # The build's own progress, one line a step; nothing when the app is up to date.
  cmake --build --preset default --target WendraloftMenu 2>&1 | awk '
    /^ninja: no work to do/ || /Re-checking globbed directories/ { next }
    !started { print "Building the app (a minute or so the first time) ..."; started = 1 }
    { print; fflush() }' >&2
  app=$root/build/WendraloftMenu.app/Contents/MacOS/WendraloftMenu
fi

if ((live)); then
  exec env -u WENDRALOFT_DRY_RUN -u WENDRALOFT_STATUS_FILE -u WENDRALOFT_MENUBAR_FILE -u WENDRALOFT_HOME \
    "$app" "$@"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/wendraloft-demo-XXXXXX")
stamper=
xpids=()
cleanup() {
  [[ -n $stamper ]] && kill "$stamper" 2>/dev/null || true
  for pid in "${xpids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

runner=$demo/runner
mkdir -p "$runner" "$demo/helper-home" "$demo/config" "$demo/runtime"
chmod 700 "$demo/runtime"
cp examples/share-tools.json examples/small-model.json "$runner/"

# The example's times are moved so that its "updatedAt" is now: the running tasks, the tasks done
# today and the usage limits then read as they would on a live machine.
reference=$(sed -n 's/.*"updatedAt": *"\([^"]*\)".*/\1/p' examples/status.json)
shift_seconds=$(( $(date -u +%s) - $(date -u -d "$reference" +%s) ))
script=
for ts in $(grep -o '"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9:]\{8\}Z"' examples/status.json | tr -d '"' | sort -u); do
  moved=$(date -u -d "@$(( $(date -u -d "$ts" +%s) + shift_seconds ))" +%Y-%m-%dT%H:%M:%SZ)
  script+="s/\"$ts\"/\"$moved\"/g;"
done
sed "$script" examples/status.json > "$runner/status.template"

# A stand-in for the helper: it names itself as the status file's process and keeps "updatedAt"
# fresh, so the example does not turn "outdated" after two minutes.
(
  while :; do
    sed -e "s/\"updatedAt\": *\"[^\"]*\"/\"updatedAt\": \"$(date -u +%Y-%m-%dT%H:%M:%SZ)\"/" \
        -e "s/\"pid\": *[0-9]*/\"pid\": $BASHPID/" "$runner/status.template" > "$runner/.status.tmp"
    mv -f "$runner/.status.tmp" "$runner/status.json"
    sleep 20
  done
) &
stamper=$!
for _ in $(seq 50); do [[ -f $runner/status.json ]] && break; sleep 0.1; done

export WENDRALOFT_DRY_RUN=1 \
  WENDRALOFT_STATUS_FILE=$runner/status.json \
  WENDRALOFT_MENUBAR_FILE=$runner/menubar.json \
  WENDRALOFT_HOME=$demo/helper-home \
  XDG_CONFIG_HOME=$demo/config \
  XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$demo/runtime}

if ((!headless)); then
  echo "Demo folder: $demo (removed when the app ends)"
  "$app" "$@"
  exit
fi

fail() { echo "The demo could not be shown: $*" >&2; exit 1; }
source "$root/tools/private-display.sh"
private_display "$demo" 1280x900 "${WENDRALOFT_DEMO_DISPLAY:-}" || fail "Xvfb or trayer did not start"
export QT_QPA_PLATFORM=xcb

echo "No display: the demo runs on the private display $DISPLAY and opens its menu."
# The menu opens after 0.5 s and its bounds are printed at 2 s; the app ends a moment later.
"$app" --show-menu --quit-after 4 "$@" >"$demo/out" 2>"$demo/err" & app_pid=$!
menu_open() { grep -q '^MENU_RECT ' "$demo/out"; }
poll 10 menu_open || { cat "$demo/err" >&2; fail "the menu did not open"; }
import -display "$DISPLAY" -window root "$here/menu.png" || fail "no screenshot could be taken"
[[ -s $here/menu.png ]] || fail "the screenshot is empty"
echo "Menu: $here/menu.png"

# The menu's "All tasks" key opens the main window.
window_open() { grep -q '^DRY_RUN window ' "$demo/out" && xdotool search --onlyvisible --name '^Wendraloft$' >/dev/null 2>&1; }
xdotool key ctrl+t
if poll 5 window_open; then
  import -display "$DISPLAY" -window root "$here/window.png" && [[ -s $here/window.png ]] &&
    echo "Window: $here/window.png"
fi
kill -TERM "$app_pid" 2>/dev/null || true
wait "$app_pid" || true
