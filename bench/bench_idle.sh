#!/usr/bin/env bash
# Idle cost of the tray app: 60 s of dry-run refreshes against examples/status.json, beside a Qt
# program that only shows a tray icon and runs a 5 s timer. Reports resident memory, CPU time, their
# ratios and the time from start to the first "STATE " line.
#   bench/bench_idle.sh [build-dir] [seconds]     (default: build-release if present, else build; 60)
# Runs headless (QT_QPA_PLATFORM=offscreen) unless QT_QPA_PLATFORM is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [[ -z $build ]]; then
  if [[ -d $root/build-release ]]; then build=$root/build-release; else build=$root/build; fi
fi
seconds=${2:-60}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

app=$build/WendraloftMenu.app/Contents/MacOS/WendraloftMenu
[[ -x $app ]] || { echo "no app at $app; build first (cmake --build $build)" >&2; exit 1; }
tray_build=$build/bench-minimal-tray
if [[ ! -x $tray_build/minimal_tray ]]; then
  cmake -S "$root/bench/minimal_tray" -B "$tray_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$tray_build" >/dev/null
fi
tray=$tray_build/minimal_tray

work=$(mktemp -d "${TMPDIR:-/tmp}/wendraloft-bench-XXXXXX")
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/runner" "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$root/examples/share-tools.json" "$root/examples/small-model.json" "$work/runner/"
sed -e "s/\"updatedAt\": *\"[^\"]*\"/\"updatedAt\": \"$(date -u +%Y-%m-%dT%H:%M:%SZ)\"/" \
    -e "s/\"pid\": *[0-9]*/\"pid\": $$/" "$root/examples/status.json" > "$work/runner/status.json"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime LANGUAGE=en

now_ns() { date +%s%N; }
# Time a process has spent on a CPU in nanoseconds, all its threads (the scheduler's count, finer than clock ticks),
# and its resident set in kB.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ t += $1 } END { print t }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# The app: the time to its first STATE line, then the idle window.
start=$(now_ns)
WENDRALOFT_DRY_RUN=1 WENDRALOFT_STATUS_FILE=$work/runner/status.json \
WENDRALOFT_MENUBAR_FILE=$work/runner/menubar.json WENDRALOFT_HOME=$work/home \
  "$app" > "$work/app.out" 2>"$work/app.err" &
app_pid=$!; pids+=("$app_pid")
until grep -q '^STATE ' "$work/app.out" 2>/dev/null; do
  kill -0 "$app_pid" 2>/dev/null || { echo "the app ended early:" >&2; cat "$work/app.err" >&2; exit 1; }
  sleep 0.005
done
first_state_ms=$(( ($(now_ns) - start) / 1000000 ))

"$tray" > "$work/tray.out" 2>"$work/tray.err" &
tray_pid=$!; pids+=("$tray_pid")
until grep -q READY "$work/tray.out" 2>/dev/null; do
  kill -0 "$tray_pid" 2>/dev/null || { echo "the minimal tray ended early:" >&2; cat "$work/tray.err" >&2; exit 1; }
  sleep 0.005
done

# Start-up work is not idle work: the app builds its menu and starts its services right after its
# first STATE line, so both programs get a few seconds to settle before the window opens.
sleep 3
app_cpu0=$(cpu_ns "$app_pid"); tray_cpu0=$(cpu_ns "$tray_pid")
sleep "$seconds"
app_cpu=$(( $(cpu_ns "$app_pid") - app_cpu0 )); tray_cpu=$(( $(cpu_ns "$tray_pid") - tray_cpu0 ))
app_rss=$(rss_kb "$app_pid"); tray_rss=$(rss_kb "$tray_pid")
app_hwm=$(hwm_kb "$app_pid"); tray_hwm=$(hwm_kb "$tray_pid")
refreshes=$(grep -c '^STATE ' "$work/app.out")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1000000 }'; }
printf 'idle window: %s s, platform %s, %s STATE lines\n' "$seconds" "$QT_QPA_PLATFORM" "$refreshes"
printf '%-14s %10s %10s %12s\n' "" "RSS kB" "peak kB" "CPU ms"
printf '%-14s %10s %10s %12s\n' "WendraloftMenu" "$app_rss" "$app_hwm" "$(ms "$app_cpu")"
printf '%-14s %10s %10s %12s\n' "minimal tray" "$tray_rss" "$tray_hwm" "$(ms "$tray_cpu")"
printf 'ratios: RSS %s (goal <= 1.5), CPU %s (goal <= 2)\n' \
  "$(ratio "$app_rss" "$tray_rss")" "$(ratio "$app_cpu" "$tray_cpu")"
printf 'first STATE line after %s ms\n' "$first_state_ms"
