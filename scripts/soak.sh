#!/usr/bin/env bash
# Long reliability runs, each bounded and stopping by itself; fails when any fails, after running them all.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
run() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then echo "=== $name FAILED"; status=1; fi
}
run "relay soak" node relay/soak/run.mjs
run "convergence" bash -c 'cd web && npx vitest run --config vitest.soak.config.ts'
run "crash rounds" host/tests/support/run_display.sh --wm build/host/crash_rounds
exit $status
