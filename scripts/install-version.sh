#!/usr/bin/env bash
# Puts a built program in the per-user layout that the program's own updates
# use, as version VERSION (scripts/install-user.sh builds, then calls this):
#   scripts/install-version.sh PROGRAM_DIR VERSION
# PROGRAM_DIR holds the program "tolvane" and, when built, the spelling
# dictionaries "qtwebengine_dictionaries". The layout:
#   ~/.local/lib/tolvane/versions/<version>/bin/tolvane   (and "version")
#   ~/.local/lib/tolvane/current -> versions/<version>
#
# The built program places itself (--install-version), by the same steps as
# its own updates: under the layout's lock (".update.lock"), the folder
# "current" names is never touched, and a Ctrl-C or a kill at any moment
# leaves "current" naming a whole version. What a cut leaves is mended by the
# next run, or by the program's next start.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM_DIR VERSION" >&2; exit 2; }
SRC=$1
VERSION=$2
if ! [[ $VERSION =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,7}$ ]]; then
  echo "install-version: invalid version \"$VERSION\"" >&2
  exit 2
fi
[ -x "$SRC/tolvane" ] || { echo "install-version: no program in $SRC" >&2; exit 2; }
exec "$SRC/tolvane" --install-version "$SRC" "$VERSION"
