#!/usr/bin/env bash
# Configures and builds into build/ the targets named (ninja's names, such as
# pyrvane-engine), or everything (programs, tests, benchmarks) when none is.
#
#   scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

# One compiler cache in a fixed folder serves every clone of the project.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pyrvane-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# Line tables only (-g1): enough for a backtrace, and much cheaper to build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build "${targets[@]}"
