#!/usr/bin/env bash
# Installs what is needed, builds and runs every test (extra arguments go to ctest,
# e.g. scripts/test.sh -L unit).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" debug
cd "$ROOT/build/debug"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
# No test of ours skips itself: a skipped test means a test peer could not
# start (a missing package or right), which must not pass unnoticed.
if grep -q '(Skipped)' "$log"; then
  echo "Some tests were skipped (a test peer did not start): failing." >&2
  exit 1
fi
exit "$rc"
