#!/usr/bin/env bash
# Installs what is needed, builds and runs every test (extra arguments go to ctest,
# e.g. scripts/test.sh -L unit).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" debug
cd "$ROOT/build/debug"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
exec ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
