#!/usr/bin/env bash
# Installs Tolvane for the current user, in the layout the program's own
# updates use:
#   ~/.local/lib/tolvane/versions/<version>/bin/tolvane   (and "version")
#   ~/.local/lib/tolvane/current -> versions/<version>
#   ~/.local/share/applications/tolvane.desktop           starts current/bin/tolvane
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release tolvane
VERSION=$(sed -n 's/.*GAppVersion() { return QStringLiteral("\([0-9.]*\)"); }.*/\1/p' "$ROOT/foundation/uAppInfo.cpp")
[ -n "$VERSION" ] || { echo "install-user: version not found" >&2; exit 1; }
LIB="$HOME/.local/lib/tolvane"
DEST="$LIB/versions/$VERSION"
rm -rf "$DEST.partial"
mkdir -p "$DEST.partial/bin"
install -m 0755 "$ROOT/build/release/program/tolvane" "$DEST.partial/bin/tolvane"
# The converted spelling dictionary the editor reads beside the program.
cp -r "$ROOT/build/release/program/qtwebengine_dictionaries" "$DEST.partial/bin/"
echo "$VERSION" > "$DEST.partial/version"
rm -rf "$DEST"
mv "$DEST.partial" "$DEST"
ln -sfn "versions/$VERSION" "$LIB/current.new"
mv -T "$LIB/current.new" "$LIB/current"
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
echo "Tolvane $VERSION installed in $LIB"
