#!/usr/bin/env bash
# Start and idle cost of the tray app beside two yardsticks: `minimal_tray`, a Qt program that only
# shows a tray icon and runs a 5 s timer, and `minimal_tray --same-io`, which also does the I/O a
# status tray cannot do without (a stat of the status file every 5 s, a synced atomic heartbeat
# every 30 s). Each repetition starts the three one after the other (in turns, so none always goes
# first), then lets them idle side by side and reads their CPU time and resident memory. The start
# is timed over 3 launches of the app and the plain yardstick per repetition, in turns: exec to the
# app's first "STATE " line against exec to the yardstick's first loop turn.
#   bench/bench_idle.sh [--x] [build-dir] [seconds] [repetitions]
# Defaults: build-release if present, else build; 60 s; 5 repetitions. Offscreen unless --x, which
# runs everything on a private X display (Xvfb) with trayer as the tray host, on a private D-Bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
on_x=0
if [[ ${1:-} == --x ]]; then on_x=1; shift; fi
build=${1:-}
if [[ -z $build ]]; then
  if [[ -d $root/build-release ]]; then build=$root/build-release; else build=$root/build; fi
fi
build=$(cd "$build" && pwd)
seconds=${2:-60}
repetitions=${3:-5}

if [[ $on_x == 1 && -z ${BENCH_IDLE_INNER:-} ]]; then
  for tool in Xvfb trayer dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "--x needs $tool" >&2; exit 1; }
  done
  BENCH_IDLE_INNER=1 exec dbus-run-session -- "$0" --x "$build" "$seconds" "$repetitions"
fi

app=$build/WendraloftMenu.app/Contents/MacOS/WendraloftMenu
[[ -x $app ]] || { echo "no app at $app; build first (cmake --build $build)" >&2; exit 1; }
# The yardstick is built with the project, in the same build type.
cmake --build "$build" --target minimal_tray >/dev/null
tray=$build/bench/minimal_tray/minimal_tray

work=$(mktemp -d "${TMPDIR:-/tmp}/wendraloft-bench-XXXXXX")
pids=() xpids=()
cleanup() {
  for p in "${pids[@]}" "${xpids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/runner" "$work/home" "$work/config" "$work/runtime" "$work/tray"
chmod 700 "$work/runtime"
cp "$root/examples/share-tools.json" "$root/examples/small-model.json" "$work/runner/"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime LANGUAGE=en
if [[ $on_x == 1 ]]; then
  source "$root/tools/private-display.sh"
  private_display "$work" 1280x800 || { echo "Xvfb or trayer did not start" >&2; exit 1; }
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

# A status as the helper writes it: current, naming a live process, a little while old.
write_status() {
  sed -e "s/\"updatedAt\": *\"[^\"]*\"/\"updatedAt\": \"$(date -u +%Y-%m-%dT%H:%M:%SZ)\"/" \
      -e "s/\"pid\": *[0-9]*/\"pid\": $$/" "$root/examples/status.json" > "$work/runner/status.json"
  touch -d '-2 seconds' "$work/runner/status.json"
}

# Time a process has spent on a CPU in nanoseconds, all its threads (the scheduler's count, finer
# than clock ticks), and its resident set in kB.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ t += $1 } END { print t }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
us_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000000 }'; }

# Starts a program with its output on a pipe and waits for the first line that begins with the
# word given; sets `started_pid`, `started_us` (exec to that line) and `started_fd`. Nothing reads
# the pipe after that line, so a later line wakes no reader: it only waits in the pipe (64 KiB is
# hours of lines) until `drain` reads it after the program ended.
start_until() {
  local word=$1 out=$2; shift 2
  local fifo=$work/fifo.$RANDOM fd line begin
  mkfifo "$fifo"
  begin=$EPOCHREALTIME
  "$@" >"$fifo" 2>"$out.err" &
  started_pid=$!; pids+=("$started_pid")
  exec {fd}<"$fifo"
  while IFS= read -r -u "$fd" line; do
    [[ $line == "$word"* ]] && break
  done
  started_us=$(us_since "$begin")
  [[ $line == "$word"* ]] || { echo "$* ended before its first $word line:" >&2; cat "$out.err" >&2; exit 1; }
  echo "$line" >"$out"
  started_fd=$fd
  rm -f "$fifo"
}
# The rest of a stopped program's output, into its file.
drain() { cat <&"$1" >>"$2"; eval "exec $1<&-"; }

start_app() {
  rm -f "$work/runner/menubar.json"
  WENDRALOFT_DRY_RUN=1 WENDRALOFT_STATUS_FILE=$work/runner/status.json \
  WENDRALOFT_MENUBAR_FILE=$work/runner/menubar.json WENDRALOFT_HOME=$work/home \
    start_until STATE "$work/app.out" "$app"
  app_pid=$started_pid app_us=$started_us app_fd=$started_fd
}
start_tray() { start_until READY "$work/tray.out" "$tray"; tray_pid=$started_pid tray_us=$started_us tray_fd=$started_fd; }
start_same() {
  start_until READY "$work/same.out" "$tray" --same-io "$work/runner/status.json" "$work/tray/menubar.json"
  same_pid=$started_pid same_us=$started_us same_fd=$started_fd
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
ms() { awk -v t="$1" -v d="$2" 'BEGIN { printf "%.1f", t / d }'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { tr ' ' '\n' | grep -v '^$' | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s–%s", lo, hi }'; }

printf 'platform %s, idle window %s s, %s repetitions\n' "$QT_QPA_PLATFORM" "$seconds" "$repetitions"
printf '%3s | %9s %9s %9s | %9s %9s %9s | %8s %8s %8s | %6s\n' "#" "STATE ms" "tray ms" "same ms" \
  "app CPU" "tray CPU" "same CPU" "app RSS" "tray RSS" "same RSS" "STATEs"
r_cpu_same="" r_cpu_tray="" r_rss="" r_start=""
for ((rep = 1; rep <= repetitions; rep++)); do
  write_status
  if ((rep % 2)); then start_app; start_tray; start_same; else start_same; start_tray; start_app; fi
  # Start-up work is not idle work: the app builds its menu and starts its services right after its
  # first STATE line, so all three get a few seconds to settle before the window opens.
  sleep 3
  a0=$(cpu_ns "$app_pid") t0=$(cpu_ns "$tray_pid") s0=$(cpu_ns "$same_pid")
  sleep "$seconds"
  a=$(( $(cpu_ns "$app_pid") - a0 )) t=$(( $(cpu_ns "$tray_pid") - t0 )) s=$(( $(cpu_ns "$same_pid") - s0 ))
  ar=$(rss_kb "$app_pid") tr_=$(rss_kb "$tray_pid") sr=$(rss_kb "$same_pid")
  r_cpu_same+=" $(ratio "$a" "$s")" r_cpu_tray+=" $(ratio "$a" "$t")" r_rss+=" $(ratio "$ar" "$tr_")"
  for p in "$app_pid" "$tray_pid" "$same_pid"; do kill "$p" 2>/dev/null || true; done
  wait "$app_pid" "$tray_pid" "$same_pid" 2>/dev/null || true
  drain "$app_fd" "$work/app.out"; drain "$tray_fd" "$work/tray.out"; drain "$same_fd" "$work/same.out"
  lines=$(grep -c '^STATE ' "$work/app.out" || true)
  # More starts, each program alone: one start is too short to time once.
  start_ms="$(ms "$app_us" 1000)" tray_ms="$(ms "$tray_us" 1000)"
  r_start+=" $(ratio "$app_us" "$tray_us")"
  for ((launch = 1; launch < 3; launch++)); do
    start_app; kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; eval "exec $app_fd<&-"
    start_tray; kill "$tray_pid"; wait "$tray_pid" 2>/dev/null || true; eval "exec $tray_fd<&-"
    r_start+=" $(ratio "$app_us" "$tray_us")"
  done
  printf '%3d | %9s %9s %9s | %9s %9s %9s | %8s %8s %8s | %6s\n' "$rep" "$start_ms" \
    "$tray_ms" "$(ms "$same_us" 1000)" "$(ms "$a" 1000000)" "$(ms "$t" 1000000)" \
    "$(ms "$s" 1000000)" "$ar" "$tr_" "$sr" "$lines"
done
printf 'ratios, median (range) of the repetitions:\n'
printf '  idle CPU vs same-I/O tray  %s (%s)   goal <= 1.3\n' "$(echo "$r_cpu_same" | median)" "$(echo "$r_cpu_same" | range)"
printf '  idle CPU vs plain tray     %s (%s)   goal <= 2\n' "$(echo "$r_cpu_tray" | median)" "$(echo "$r_cpu_tray" | range)"
printf '  idle RSS vs plain tray     %s (%s)   goal <= 1.5\n' "$(echo "$r_rss" | median)" "$(echo "$r_rss" | range)"
printf '  exec to first STATE vs the tray'"'"'s first loop turn, %d launches  %s (%s)   goal <= 1.3\n' \
  "$(( repetitions * 3 ))" \
  "$(echo "$r_start" | median)" "$(echo "$r_start" | range)"
