#!/usr/bin/env bash
# Runs every benchmark and prints one table: name, figure, unit, ratio to its reference.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
printf '%-48s %14s %-8s %s\n' name figure unit ratio
for b in web/bench/*.bench.mjs; do node "$b"; done
for b in assistance/bench/*.bench.mjs; do assistance/node_modules/bun/bin/bun.exe --no-env-file --no-install "$b"; done
for b in build/host/bench/*; do [ -x "$b" ] && "$b"; done
[ -x build/relay/velm-relay-loadgen ] && node relay/bench/run.mjs
