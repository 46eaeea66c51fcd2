#!/usr/bin/env bash
# Runs every suite; fails when any fails, after running them all.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
run() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then echo "=== $name FAILED"; status=1; fi
}
run "host (ctest)" bash -c 'cd build/host && ctest --output-on-failure -j "$(nproc)"'
run "relay (ctest)" bash -c 'cd build/relay && ctest --output-on-failure -j "$(nproc)"'
run "web types (tsc)" bash -c 'cd web && npx tsc --noEmit -p . && echo "types: 0 errors"'
run "web unit (vitest)" bash -c 'cd web && npx vitest run'
run "web browser (vitest + chromium)" bash -c 'cd web && npx vitest run --config vitest.browser.config.ts'
run "assistance (bun test)" bash -c 'cd assistance && node_modules/bun/bin/bun.exe --no-env-file --no-install test'
exit $status
