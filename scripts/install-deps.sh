#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with. Idempotent:
# packages already present are not fetched again.
set -euo pipefail

packages=(
  ccache
  cmake
  g++
  libfmt-dev
  libgmock-dev
  libgtest-dev
  libhowardhinnant-date-dev
  libicu-dev
  libsqlite3-dev
  libtomlplusplus-dev
  libx11-dev
  ninja-build
  nlohmann-json3-dev
  pkg-config
  tzdata
  xvfb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
