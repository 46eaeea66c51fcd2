#!/usr/bin/env bash
# Runs a program under a virtual display: xvfb-run -a with a 1280x860 screen (or VELM_XVFB_SCREEN,
# e.g. 1400x900). The server does not reset when its last client leaves: a host started just then
# could not open the display. A stray Xvfb can survive xvfb-run's cleanup, so the one this run
# started is ended afterwards by its own PID, read from the display's lock file while the program
# runs: once this run's server is gone, another run may already hold the same display number.
set -u
marker=$(mktemp)
server_log=$(mktemp)
xvfb-run -a -e "$server_log" -s "-screen 0 ${VELM_XVFB_SCREEN:-1280x860}x24 -noreset" \
  sh -c 'tr -d " \n" < "/tmp/.X${DISPLAY#:}-lock" > "$0" 2>/dev/null; exec "$@"' "$marker" "$@"
status=$?
# What the server said, when the program failed: a lost display shows there.
[ "$status" -eq 0 ] || { echo "xvfb_test.sh: the display server's messages:" >&2; tail -n 20 "$server_log" >&2; }
pid=$(cat "$marker" 2>/dev/null || true)
rm -f "$marker" "$server_log"
if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "Xvfb" ]; then
  kill "$pid" 2>/dev/null || true
fi
exit $status
