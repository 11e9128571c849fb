#!/usr/bin/env bash
# Installs Tolvane for the current user, in the layout the program's own
# updates use:
#   ~/.local/lib/tolvane/versions/<version>/bin/tolvane   (and "version")
#   ~/.local/lib/tolvane/current -> versions/<version>
#   ~/.local/share/applications/tolvane.desktop           starts current/bin/tolvane
# (scripts/install-version.sh puts the version in place).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release tolvane
VERSION=$(sed -n 's/.*GAppVersion() { return QStringLiteral("\([0-9.]*\)"); }.*/\1/p' "$ROOT/foundation/uAppInfo.cpp")
[ -n "$VERSION" ] || { echo "install-user: version not found" >&2; exit 1; }
"$ROOT/scripts/install-version.sh" "$ROOT/build/release/program" "$VERSION"
LIB="$HOME/.local/lib/tolvane"
APPS="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$APPS"
cat > "$APPS/tolvane.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tolvane
Comment=Messagerie, calendrier et contacts
Exec="$LIB/current/bin/tolvane" %u
Terminal=false
Categories=Office;Email;Calendar;
MimeType=message/rfc822;application/vnd.ms-outlook;text/calendar;text/vcard;x-scheme-handler/mailto;
DESKTOP
