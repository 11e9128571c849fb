#!/usr/bin/env bash
# Builds the release preset and runs every benchmark (or the ones named).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh" release
for b in "$ROOT"/build/release/bench/bench_*; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name"; "$b"
  fi
done
