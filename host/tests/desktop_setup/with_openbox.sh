#!/usr/bin/env bash
# Runs a program with openbox managing the current display: full screen needs a window manager.
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Wait until openbox owns the display (it sets _NET_SUPPORTING_WM_CHECK on the root window).
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
