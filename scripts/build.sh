#!/usr/bin/env bash
# Configures and builds (debug preset by default: scripts/build.sh release|asan|tsan),
# everything or only the targets named after the preset.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${1:-debug}
shift || true
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
cd "$ROOT"
if [ ! -f "build/$PRESET/build.ninja" ]; then
  cmake --preset "$PRESET" >/dev/null
fi
if [ $# -gt 0 ]; then
  cmake --build --preset "$PRESET" --target "$@"
else
  cmake --build --preset "$PRESET"
fi
