#!/usr/bin/env bash
# Installs, checks the include order of the modules (scripts/check-layers),
# builds and runs every test, after a short run of each fuzz target
# (FUZZ_SECONDS each, 5 by default; as many at once as there are cores, or
# FUZZ_JOBS) that keeps the targets building. Without
# a display (as on CI) it starts a virtual X server for the desktop's window
# and rendering tests, on a free display number, and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
python3 scripts/check-layers
bash scripts/build.sh
FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}" bash scripts/fuzz "${FUZZ_SECONDS:-5}"

xvfb_pid=""
stop_xvfb() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_xvfb EXIT
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null 2>&1; then
  fifo_dir=$(mktemp -d)
  mkfifo "$fifo_dir/display"
  # -displayfd: the server picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  if read -r -t 15 number <"$fifo_dir/display"; then
    export DISPLAY=":$number"
    echo "started Xvfb on $DISPLAY"
  else
    echo "Xvfb did not start; the display tests will start their own or skip"
    stop_xvfb
    xvfb_pid=""
  fi
  rm -rf "$fifo_dir"
fi

ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 300
