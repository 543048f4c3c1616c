#!/usr/bin/env bash
# Takes the main window's screenshots in docs/screenshots/ on a private X display that the X
# server picks itself:
#   tests/hosts/window_screenshots.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$here/docs/screenshots
host=$build/tests/window_host

numbers=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$numbers" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$numbers"' EXIT
for _ in $(seq 50); do [[ -s $numbers ]] && break; sleep 0.1; done
display=:$(head -n1 "$numbers")
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

shoot() { # shoot <name> <place> <height>
  local log
  log=$(mktemp)
  DISPLAY=$display TZ=Europe/Berlin LANGUAGE=en LC_ALL=C.UTF-8 "$host" --place "$2" --height "$3" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do grep -q '^WINDOW ' "$log" && break; sleep 0.1; done
  local id
  id=$(sed -n 's/^WINDOW //p' "$log")
  [[ -n $id ]] || { cat "$log" >&2; kill "$pid"; return 1; }
  sleep 0.5
  DISPLAY=$display import -window "$id" "$out/window-$1.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -f "$log"
}

shoot tasks tasks 880
shoot scrolling tasks 480
shoot detail task:e1-4821 560
shoot detail-long task:e1-4760 560
shoot ais ais 880
shoot macs macs 560
shoot general general 560
