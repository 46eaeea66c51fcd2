#!/usr/bin/env bash
# Runs a program with openbox managing the current display: full screen needs a window manager.
set -u
log=$(mktemp)
wm=
# Ready once openbox manages the display: it names itself on the root window
# (_NET_SUPPORTING_WM_CHECK) a moment before it lists what it supports, and the tests activate
# windows (_NET_ACTIVE_WINDOW). On a busy machine this can take seconds.
managed() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'
}
ready=
for _ in 1 2 3; do
  openbox --sm-disable >>"$log" 2>&1 &
  wm=$!
  for _ in $(seq 1 400); do
    if managed; then
      ready=1
      break 2
    fi
    kill -0 "$wm" 2>/dev/null || continue 2  # it ended: start it again
    sleep 0.05
  done
  break  # still starting after 20 s: no second one beside it
done
if [ -z "$ready" ]; then
  echo "with_openbox.sh: openbox did not start managing the display:" >&2
  cat "$log" >&2
fi
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -f "$log"
exit $status
