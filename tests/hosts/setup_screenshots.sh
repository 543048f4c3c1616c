#!/usr/bin/env bash
# Takes the setup window's screenshots in docs/screenshots/, and the problem report's question over
# the main window, on a private X display with a small window manager (xfwm4), so that windows and
# their alerts carry the frame a desktop gives them:
#   tests/hosts/setup_screenshots.sh <build dir>
# The window manager's settings live in a temporary home, never the user's.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$here/docs/screenshots
host=$build/tests/setup_host
for tool in Xvfb xfwm4 dbus-run-session import xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "setup screenshots: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/setup-shots-XXXXXX")
xpids=()
cleanup() {
  for pid in "${xpids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/tools/private-display.sh" # for poll

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & xpids+=($!)
poll 10 test -s "$work/display" || { echo "setup screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
# On a bus of its own that ends with it (and its settings service with the bus); without the
# accessibility bus, which would outlive it.
NO_AT_BRIDGE=1 dbus-run-session -- sh -c 'echo $$ >"$1"; exec xfwm4 --compositor=off --sm-client-disable' \
  sh "$work/wm.pid" >"$work/wm.log" 2>&1 &
poll 10 test -s "$work/wm.pid" || { echo "setup screenshots: xfwm4 did not start" >&2; exit 1; }
xpids=("$(cat "$work/wm.pid")" "${xpids[@]}")
poll 10 eval "xwininfo -root -children 2>/dev/null | grep -q '\"xfwm4\"'" ||
  { echo "setup screenshots: xfwm4 did not start" >&2; exit 1; }

# The frame of a client window, as x y width height: the window manager's parent of it.
frame_of() {
  local id=$1 parent
  parent=$(xwininfo -tree -id "$id" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  [[ -n $parent && $parent != "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')" ]] && id=$parent
  xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}

shoot() { # shoot <picture> <state> [language]
  local log=$work/$1.log
  if [[ $2 == report ]]; then
    QT_QPA_PLATFORM=xcb TZ=Europe/Berlin "$build/tests/window_host" --place general --report --lang "${3:-en}" >"$log" 2>&1 &
  else
    QT_QPA_PLATFORM=xcb "$host" --state "$2" --lang "${3:-en}" >"$log" 2>&1 &
  fi
  local pid=$!
  local wanted=WINDOW
  [[ $2 == install-* || $2 == report ]] && wanted=ALERT
  poll 15 grep -q "^$wanted " "$log" || { cat "$log" >&2; kill "$pid"; return 1; }
  # The window, and an alert over it, whole.
  local id left=100000 top=100000 right=0 bottom=0 x y w h
  for id in $(sed -n 's/^\(WINDOW\|ALERT\) //p' "$log"); do
    read -r x y w h < <(frame_of "$id")
    ((x < left)) && left=$x
    ((y < top)) && top=$y
    ((x + w > right)) && right=$((x + w))
    ((y + h > bottom)) && bottom=$((y + h))
  done
  import -window root -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage "$out/$1.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$out/$1.png"
}

shoot setup-step1 step1
shoot setup-step2 step2
shoot setup-step3 step3
shoot setup-waiting waiting
shoot setup-failure failure
shoot setup-move move
shoot setup-move-de move de
shoot install-confirm install-confirm
shoot install-no-key install-no-key
shoot problem-report-dialog-en report en
shoot problem-report-dialog-de report de
