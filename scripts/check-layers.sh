#!/usr/bin/env bash
# Checks that the libraries depend only downward: no file of a folder includes a
# header that lives in a folder above it in the chain below (the program last).
# Prints each offending include and exits 1; silent and 0 when the chain holds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
LAYERS=(platform foundation transport services app reading compose calendar organisation program)
cd "$ROOT"
rc=0
for ((i = 0; i < ${#LAYERS[@]}; i++)); do
  below=$(find "${LAYERS[@]:0:i+1}" -name '*.h' -printf '%f\n' | sort -u)
  above=$(find "${LAYERS[@]:i+1}" -name '*.h' -printf '%f\n' 2>/dev/null | sort -u | comm -23 - <(echo "$below"))
  [ -n "$above" ] || continue
  grep -rnoE --include='*.h' --include='*.cpp' '^#include "[^"]+"' "${LAYERS[i]}" \
    | awk -v layer="${LAYERS[i]}" -v above="$above" '
        BEGIN { n = split(above, a, "\n"); for (k = 1; k <= n; k++) up[a[k]] = 1 }
        { split($0, f, ":"); inc = $0; sub(/^[^"]*"/, "", inc); sub(/"$/, "", inc)
          name = inc; sub(/.*\//, "", name)
          if (name in up) { printf "%s:%s: includes %s, a header of a folder above %s/\n", f[1], f[2], inc, layer; bad = 1 } }
        END { exit bad }' || rc=1
done
exit $rc
