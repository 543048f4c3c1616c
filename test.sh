#!/usr/bin/env bash
# Installs what the build needs (when root), then configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

# The X tools run the tray checks and the headless demo of ./run.sh; the panels are the real hosts
# of the tray item (xfce4-panel's systray, and Ayatana's indicator with its watcher service);
# libdbusmenu's dumper and Python client are the hosts' side of the exported menu in its tests;
# a headless Weston with Qt's Wayland plugin runs the app under Wayland.
packages=(g++ cmake ninja-build qt6-base-dev qt6-base-dev-tools dbus-daemon dbus-bin fonts-dejavu-core libssl-dev zlib1g-dev openssl unzip zip util-linux
  xvfb trayer xdotool imagemagick dunst x11-utils
  xfce4-panel xfwm4 xfce4-indicator-plugin ayatana-indicator-application
  libdbusmenu-tools python3-gi gir1.2-dbusmenu-glib-0.4
  weston qt6-wayland)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

cmake --preset default
cmake --build --preset default
ctest --preset default
