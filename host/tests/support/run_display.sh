#!/usr/bin/env bash
# Runs a program under a display server of its own:
#   run_display.sh [--wm] [--screen WIDTHxHEIGHT] program [args...]
# Xvfb chooses a free display number itself (-displayfd), so runs side by side never collide;
# --wm starts openbox on it first (full screen and window-manager closes need one). The server
# does not reset when its last client leaves (a host started just then could not open it). The
# server and the window manager are ended by the PIDs this run started, whatever the program did.
set -u
wm=
screen=1280x860
while [ $# -gt 0 ]; do
  case $1 in
    --wm) wm=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    *) break ;;
  esac
done

work=$(mktemp -d)
server=
manager=
finish() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT

show_logs() {
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 30 "$log" >&2; }; done
}
fail() {
  echo "run_display.sh: $1" >&2
  show_logs
  exit 1
}

# Xvfb writes its display number to the descriptor once it accepts connections.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -noreset -nolisten tcp 3>"$work/display" 2>"$work/server.log" &
server=$!
for _ in $(seq 1 600); do
  grep -q '^[0-9]' "$work/display" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || fail "the display server ended before it was ready"
  sleep 0.05
done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || fail "the display server was not ready after 30 s"
export DISPLAY=":$display"

# openbox is ready once it names itself on the root window and lists what it supports (the tests
# activate windows); on a busy machine this can take seconds. One that ended is started again.
managed() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'
}
if [ -n "$wm" ]; then
  ready=
  for _ in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    manager=$!
    for _ in $(seq 1 600); do
      if managed; then ready=1; break 2; fi
      kill -0 "$manager" 2>/dev/null || continue 2
      sleep 0.05
    done
    break
  done
  [ -n "$ready" ] || fail "openbox did not start managing the display"
fi

"$@"
status=$?
if [ "$status" -ne 0 ]; then
  echo "run_display.sh: the program ended with $status; what the display programs said:" >&2
  show_logs
fi
exit "$status"
