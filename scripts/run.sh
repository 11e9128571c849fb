#!/usr/bin/env bash
# Installs what is needed, builds and starts Tolvane.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release
exec "$ROOT/build/release/app/tolvane" "$@"
