#!/usr/bin/env bash
# Checks that no two headers of the libraries define a class or struct of the
# same name at file scope. The libraries are linked into one program, so two
# different types of one name share their inline members and template
# instances (a QList of one is freed as a QList of the other): memory is then
# corrupted without any warning from the compiler or the linker.
# Prints each name defined twice with its places and exits 1; silent and 0
# otherwise.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
grep -rnE --include='*.h' '^(struct|class) [A-Za-z_][A-Za-z0-9_]*( final)?[[:space:]]*(:[^:]|\{|$)' \
    platform foundation transport services app reading compose calendar organisation \
  | awk '{ split($0, f, ":"); line = $0; sub(/^[^:]*:[^:]*:/, "", line)
           split(line, w, /[[:space:]{:]+/); name = w[2]
           places[name] = places[name] "\n  " f[1] ":" f[2]; count[name]++ }
         END { bad = 0
               for (n in count) if (count[n] > 1) { printf "%s is defined more than once:%s\n", n, places[n]; bad = 1 }
               exit bad }'
