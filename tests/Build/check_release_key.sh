#!/usr/bin/env bash
# The release key is configured as 64 hexadecimal digits or not at all: anything else stops the
# configure step, and a valid key reaches exactly the one source that hands it out.
set -uo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key=d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a
message="WENDRALOFT_RELEASE_PUBLIC_KEY must be empty or exactly 64 hexadecimal digits."
failed=0

# Later runs reuse the first one's cache, so only the first pays for finding Qt.
configure() {
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DWENDRALOFT_RELEASE_PUBLIC_KEY="$1" > "$work/log" 2>&1
}

if ! configure "$key"; then
  echo "configure refused a valid release key:"
  cat "$work/log"
  exit 1
fi
commands="$work/build/compile_commands.json"
users=$(grep -c "WENDRALOFT_RELEASE_PUBLIC_KEY_HEX=[^ ]*$key" "$commands")
if [ "$users" != 1 ] || ! grep "WENDRALOFT_RELEASE_PUBLIC_KEY_HEX=[^ ]*$key" "$commands" | grep -q 'src/Support/ReleaseKey\.cpp'; then
  echo "the release key does not reach exactly src/Support/ReleaseKey.cpp ($users compile commands name it)"
  failed=1
fi

for bad in "${key:1}" "${key}0" "g${key:1}" "${key:0:32} ${key:33}"; do
  if configure "$bad"; then
    echo "configure accepted the release key '$bad'"
    failed=1
  elif ! tr -s ' \n' ' ' < "$work/log" | grep -qF "$message"; then
    echo "configure failed without the key's message for '$bad':"
    cat "$work/log"
    failed=1
  fi
done
exit $failed
