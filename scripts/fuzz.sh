#!/usr/bin/env bash
# Builds the fuzz targets with clang (preset "fuzz": libFuzzer, ASan, UBSan)
# and runs one of them, or each in turn, for the given number of seconds
# (default 120):
#   scripts/fuzz.sh                 every target
#   scripts/fuzz.sh msg 600         fuzz_msg for ten minutes
# Each run starts from the committed seeds (fuzz/corpus/<name>) and keeps what
# it learns in build/fuzz/corpus/<name>, so later runs go on from there. A
# finding (crash, leak, failed check, time-out) is written to
# build/fuzz/findings/<name>/ and ends the script with an error; once the
# fault is mended, copy the finding into fuzz/corpus/<name>/ so that every
# test run replays it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARGET=${1:-all}
SECONDS_EACH=${2:-120}

cd "$ROOT"
if [ "$TARGET" = all ]; then
  mapfile -t names < <(sed -n 's/^tolv_fuzz(fuzz_\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
else
  names=("${TARGET#fuzz_}")
fi
[ ${#names[@]} -gt 0 ] || { echo "fuzz: no target" >&2; exit 2; }

"$ROOT/scripts/build.sh" fuzz "${names[@]/#/fuzz_}"

status=0
for name in "${names[@]}"; do
  work="$ROOT/build/fuzz/corpus/$name"
  findings="$ROOT/build/fuzz/findings/$name"
  mkdir -p "$work" "$findings"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  log="$findings/last-run.log"
  # -rss_limit_mb: Qt and the sanitizers start near 200 MB; -timeout: an
  # input that takes more than 10 s is a hang.
  if "$ROOT/build/fuzz/fuzz/fuzz_$name" "$work" "$ROOT/fuzz/corpus/$name" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_runs|stat::peak_rss_mb)|^Done' "$log" | tr '\n' ' '
    echo
  else
    status=1
    echo "fuzz: FINDING in $name (see $log):" >&2
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written|Slowest unit|==[0-9]+==' "$log" | head -20 >&2
  fi
done
exit $status
