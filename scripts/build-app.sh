#!/usr/bin/env bash
# Builds both programs and puts them side by side in one app folder
# (build/app, or the folder given), where the desktop finds its engine.
#
#   scripts/build-app.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
app="${1:-build/app}"
# Only the two programs and what they link: no test, tool or benchmark.
bash scripts/build.sh pyrvane-engine vesmark-pyrvane
mkdir -p "$app"
install -m 0755 build/desktop/vesmark-pyrvane build/engine/pyrvane-engine "$app"/
