#!/usr/bin/env bash
# Takes the main window's screenshots in docs/screenshots/ on a private X display:
#   tests/hosts/window_screenshots.sh <build dir> <display number>
set -euo pipefail
build=$(cd "$1" && pwd)
display=:$2
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$here/docs/screenshots
host=$build/tests/window_host

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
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
shoot detail task:e1-4821 560
shoot ais ais 880
shoot macs macs 560
shoot general general 560
