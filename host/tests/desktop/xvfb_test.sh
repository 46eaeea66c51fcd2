#!/usr/bin/env bash
# Runs a program under a virtual display: xvfb-run -a with a 1280x860 screen (or VELM_XVFB_SCREEN,
# e.g. 1400x900). A stray Xvfb can survive xvfb-run's cleanup, so the one this run started is ended
# afterwards by its own PID, read from the display's lock file while the program runs: once this
# run's server is gone, another run may already hold the same display number.
set -u
marker=$(mktemp)
xvfb-run -a -s "-screen 0 ${VELM_XVFB_SCREEN:-1280x860}x24" \
  sh -c 'tr -d " \n" < "/tmp/.X${DISPLAY#:}-lock" > "$0" 2>/dev/null; exec "$@"' "$marker" "$@"
status=$?
pid=$(cat "$marker" 2>/dev/null || true)
rm -f "$marker"
if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "Xvfb" ]; then
  kill "$pid" 2>/dev/null || true
fi
exit $status
