#!/usr/bin/env bash
# Starts the desktop workshop; until the host is built, serves the web build instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/host/velm ]; then
  exec build/host/velm
fi
cd web && exec node tools/serve.mjs dist 5173
