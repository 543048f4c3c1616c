#!/usr/bin/env bash
# ./run.sh --help prints its usage and starts nothing; without a display: one line naming the
# packages when the X tools are missing; with them, the demo on a private display writes a
# non-empty menu.png into the current folder.
#   bash tests/App/check_run_demo.sh <build dir> <app>
set -euo pipefail
app=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/run-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "run demo: FAIL: $*"; exit 1; }

usage=$(cd "$work" && env -u WENDRALOFT_APP "$root/run.sh" --help) || fail "--help exit status $?"
[[ $(head -n1 <<<"$usage") == "Usage: ./run.sh [--live] [arguments for the app]"* ]] || fail "--help said: $usage"
grep -q -- '--show-setup N' <<<"$usage" || fail "--help names no app arguments: $usage"
[[ -z $(ls "$work") ]] || fail "--help left files: $(ls "$work")"

# A PATH with every program but the X tools.
mkdir "$work/bin" "$work/no-x" "$work/x"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in Xvfb|trayer|import|xdotool) continue ;; esac
    [[ -x $tool && ! -e $work/bin/$name ]] && ln -s "$tool" "$work/bin/$name"
  done
done
set +e
(cd "$work/no-x" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin" WENDRALOFT_APP="$app" \
  "$root/run.sh" >"$work/out" 2>"$work/err")
code=$?
set -e
[[ $code -eq 1 ]] || fail "exit status $code without the X tools"
[[ ! -s $work/out ]] || fail "standard output: $(cat "$work/out")"
expected="No display to show the tray on; to see the demo on a private one: sudo apt-get install xvfb trayer imagemagick xdotool"
[[ $(cat "$work/err") == "$expected" ]] || fail "said: $(cat "$work/err")"

for tool in Xvfb trayer import convert xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "run demo: the picture part skipped, $tool is not installed"; exit 0; }
done
(cd "$work/x" && env -u DISPLAY -u WAYLAND_DISPLAY WENDRALOFT_APP="$app" "$root/run.sh" >"$work/out" 2>"$work/err") \
  || fail "the demo failed: $(cat "$work/err")"
grep -qx "Menu: $work/x/menu.png" "$work/out" || fail "no path printed: $(cat "$work/out")"
[[ $(head -c 8 "$work/x/menu.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "menu.png is no PNG"
# The open menu covers part of the black screen: the picture is not one colour.
spread=$(convert "$work/x/menu.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "menu.png shows nothing (spread $spread)"
echo "run demo: PASS"
