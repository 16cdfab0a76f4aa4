#!/usr/bin/env bash
# Installs, builds and runs the main job: the desktop program from its app
# folder, until its window is closed (or Ctrl+C). Without a display there is
# no window to see, so it prints what the engine sees instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
app=build/app
bash scripts/build-app.sh "$app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here, so the desktop window cannot be shown; these are the agents the engine sees:"
  exec "$app/pyrvane-engine" agents
fi
exec "$app/vesmark-pyrvane"
