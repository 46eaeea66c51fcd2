#!/usr/bin/env bash
# Installs what the project needs: Debian packages that are missing, then the pinned npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev
  nlohmann-json3-dev libbrotli-dev brotli libssl-dev libcurl4-openssl-dev libicu-dev
  libboost-dev libasio-dev libgtest-dev libgmock-dev
  libhiredis-dev redis-server openssl
  xvfb xauth openbox xdotool x11-utils imagemagick
  chromium libreoffice-writer-nogui
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Node and npm already on the machine (not from Debian) serve as they are.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
  fi
  read -r -a missing <<<"${missing[*]}"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi

# npm ci only when the lock changed since the last install.
stamp=web/node_modules/.velm-lock.sha256
want=$(sha256sum web/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi

# The assistance host program's runtime (Bun), the same way.
stamp=assistance/node_modules/.velm-lock.sha256
want=$(sha256sum assistance/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  (cd assistance && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
