#!/usr/bin/env bash
# Installs what the build needs (when root), then configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

# The X tools run the tray smoke check and the headless demo of ./run.sh.
packages=(g++ cmake ninja-build qt6-base-dev qt6-base-dev-tools dbus-daemon dbus-bin fonts-dejavu-core libssl-dev openssl unzip zip util-linux
  xvfb trayer xdotool imagemagick dunst x11-utils)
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
