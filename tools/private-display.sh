# Sourced by ./run.sh and the tray checks: a private X display with trayer as its tray.
#   private_display <folder for logs> <width>x<height> [display number]
# Exports DISPLAY; adds the servers' process ids to the array `xpids`; returns 1 when one does
# not come up. Without a number the X server picks a free display itself. Also the checks' common
# ends: poll, stop_xpids and fail_with_logs.

# Ends the servers and programs in `xpids` and waits for them; a trap on EXIT.
stop_xpids() {
  local pid
  for pid in "${xpids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}

# Says that a check failed, shows the end of each log that has anything, and exits 1.
#   fail_with_logs <check> <message> <log>...
fail_with_logs() {
  echo "$1: FAIL: $2"
  shift 2
  local log
  for log in "$@"; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
  done
  exit 1
}

# Polls a command every 0.1 s for at most the given seconds, however long the command takes.
poll() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000)); shift
  until "$@"; do
    (($(date +%s%N) < deadline)) || return 1
    sleep 0.1
  done
}

# The X server alone: private_xserver <folder for logs> <width>x<height> [display number]
private_xserver() {
  local folder=$1 size=$2 display=${3:-}
  if [[ -n $display ]]; then
    Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >"$folder/xvfb.log" 2>&1 & xpids+=($!)
  else
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 & xpids+=($!)
    poll 10 test -s "$folder/display" || return 1
    display=$(head -n1 "$folder/display")
  fi
  export DISPLAY=:$display
  poll 10 test -S "/tmp/.X11-unix/X$display" || return 1
}

private_display() {
  local folder=$1
  private_xserver "$@" || return 1
  trayer --edge top --align right --widthtype request --height 32 --tint 0x303030 --transparent true \
    --alpha 0 --iconspacing 4 >"$folder/trayer.log" 2>&1 & xpids+=($!)
  if command -v xwininfo >/dev/null 2>&1; then
    poll 10 eval "xwininfo -root -children 2>/dev/null | grep -qi '\"panel\"\\|trayer'" || return 1
  fi
}
