#!/usr/bin/env bash
# Installs Tolvane for the current user, in the layout the program's own
# updates use:
#   ~/.local/lib/tolvane/versions/<version>/bin/tolvane   (and "version")
#   ~/.local/lib/tolvane/current -> versions/<version>
#   ~/.local/share/applications/tolvane.desktop           starts current/bin/tolvane
# (scripts/install-version.sh puts the version in place,
# scripts/install-menu-entry.sh writes the menu entry).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release tolvane
VERSION=$(sed -n 's/.*GAppVersion() { return QStringLiteral("\([0-9.]*\)"); }.*/\1/p' "$ROOT/foundation/uAppInfo.cpp")
[ -n "$VERSION" ] || { echo "install-user: version not found" >&2; exit 1; }
"$ROOT/scripts/install-version.sh" "$ROOT/build/release/program" "$VERSION"
"$ROOT/scripts/install-menu-entry.sh" "$HOME/.local/lib/tolvane/current/bin/tolvane"
