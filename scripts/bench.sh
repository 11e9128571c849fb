#!/usr/bin/env bash
# Builds the release preset (only the benchmarks named, when some are, e.g.
# scripts/bench.sh bench_mime) and runs them. Each runs several rounds and
# reports medians; BENCH_ARGS replaces the default Google Benchmark options.
# Every figure is printed with the machine's load average of the last minute
# at the time it was taken: figures taken under load are not comparable.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh" release "$@"
read -r -a args <<<"${BENCH_ARGS:---benchmark_repetitions=5 --benchmark_report_aggregates_only=true}"
ran=0
while IFS= read -r b; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name (load $(cut -d' ' -f1-3 /proc/loadavg))"
    stdbuf -oL "$b" "${args[@]}" | while IFS= read -r line; do
      if [[ "$line" =~ [0-9]\ (ns|us|ms|s)\  ]]; then
        printf '%s   load %s\n' "$line" "$(cut -d' ' -f1 /proc/loadavg)"
      else
        printf '%s\n' "$line"
      fi
    done
    ran=$((ran + 1))
  fi
done < <(find "$ROOT/build/release/bench" -type f -perm -u+x -name 'bench_*' | sort)
[ "$ran" -gt 0 ] || { echo "bench: no benchmark ran" >&2; exit 1; }
