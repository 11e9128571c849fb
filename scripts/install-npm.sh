#!/usr/bin/env bash
# Installs the npm packages of package-lock.json into node_modules (the editor
# page's files), only when the lock file changed since the last install.
# Package scripts are never run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
STAMP=node_modules/.tolv-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$want" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install-npm: npm is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
echo "install-npm: npm ci (package-lock.json changed)"
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
echo "$want" > "$STAMP"
