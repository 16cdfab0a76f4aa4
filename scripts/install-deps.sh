#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with, and the one
# font that Debian does not ship (Nunito Bold, from the npm registry, into a
# fixed cache folder outside the repository). Idempotent: what is already
# present is not fetched again.
set -euo pipefail

packages=(
  ccache
  clang
  cmake
  dbus-bin
  dbus-daemon
  desktop-file-utils
  espeak-ng
  fonts-inter
  fonts-jetbrains-mono
  g++
  gnome-keyring
  libarchive-tools
  libboost-dev
  libclang-rt-14-dev
  libcpp-httplib-dev
  libcurl4-openssl-dev
  libfmt-dev
  libfreetype-dev
  libgl-dev
  libgl1-mesa-dri
  libglfw3-dev
  libglx-dev
  libglx-mesa0
  libgmock-dev
  libgtest-dev
  libhowardhinnant-date-dev
  libicu-dev
  libimgui-dev
  libmd4c-dev
  libopengl-dev
  libpng-dev
  libpulse-dev
  librsvg2-dev
  libsecret-1-dev
  libsecret-tools
  libsodium-dev
  libsqlite3-dev
  libssl-dev
  libstb-dev
  libsystemd-dev
  libtomlplusplus-dev
  libvterm-dev
  libwebp-dev
  libx11-dev
  libxcb-keysyms1-dev
  libxcb-randr0-dev
  libxcb-shape0-dev
  libxcb-shm0-dev
  libxcb-xinput-dev
  libxcb-xkb-dev
  libxcb1-dev
  libxext-dev
  ninja-build
  nlohmann-json3-dev
  openbox
  pkg-config
  pocketsphinx
  pocketsphinx-en-us
  pulseaudio
  python3
  python3-dbus
  python3-dissononce
  sqlite3
  tmux
  tzdata
  x11-utils
  x11-xserver-utils
  xauth
  xclip
  xcompmgr
  xdotool
  xvfb
  xz-utils
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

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

# Nunito Bold, the brand face. The build reads it from this folder
# (PYRVANE_FONT_CACHE, the same default as in desktop/CMakeLists.txt).
font_cache="${PYRVANE_FONT_CACHE:-$HOME/.cache/pyrvane-fonts}"
nunito="$font_cache/node_modules/@expo-google-fonts/nunito/700Bold/Nunito_700Bold.ttf"
if [[ ! -s "$nunito" ]]; then
  mkdir -p "$font_cache"
  npm install --prefix "$font_cache" --no-save --no-audit --no-fund --loglevel=error \
    @expo-google-fonts/nunito@0.4.2
fi
