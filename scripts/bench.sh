#!/usr/bin/env bash
# Builds the release preset and runs every benchmark (or the ones named, e.g.
# scripts/bench.sh bench_mime). Each runs several rounds and reports medians;
# BENCH_ARGS replaces the default Google Benchmark options.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh" release
read -r -a args <<<"${BENCH_ARGS:---benchmark_repetitions=5 --benchmark_report_aggregates_only=true}"
ran=0
while IFS= read -r b; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name"; "$b" "${args[@]}"
    ran=$((ran + 1))
  fi
done < <(find "$ROOT/build/release/bench" -type f -perm -u+x -name 'bench_*' | sort)
[ "$ran" -gt 0 ] || { echo "bench: no benchmark ran" >&2; exit 1; }
