#!/usr/bin/env bash
# Runs a program with openbox managing the current display: full screen needs a window manager.
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Wait until openbox manages the display: it names itself on the root window
# (_NET_SUPPORTING_WM_CHECK) a moment before it lists what it supports, and the tests activate
# windows (_NET_ACTIVE_WINDOW). On a busy machine this can take seconds.
ready=
for _ in $(seq 1 400); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
     xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'; then
    ready=1
    break
  fi
  sleep 0.05
done
[ -n "$ready" ] || echo "with_openbox.sh: openbox did not start managing the display" >&2
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
