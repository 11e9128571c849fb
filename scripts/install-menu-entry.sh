#!/usr/bin/env bash
# Writes the menu entry of the per-user installation (scripts/install-user.sh
# calls it), ${XDG_DATA_HOME:-~/.local/share}/applications/tolvane.desktop,
# starting PROGRAM, and refreshes the desktop's cache of file types:
#   scripts/install-menu-entry.sh PROGRAM
# The program writes its own file-type entry beside it by the same rules and
# never touches this one.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }

# One Exec argument by the desktop-entry rules: quoted only when it holds a
# reserved character (launchers without a desktop environment take the first
# word as it is), "%" doubled, then escaped as a string value.
exec_argument() {
  local a=$1
  if [[ -z $a || $a == *[\ [:cntrl:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]* ]]; then
    a=${a//\\/\\\\}
    a=${a//\"/\\\"}
    a=${a//\`/\\\`}
    a=${a//\$/\\\$}
    a="\"$a\""
  fi
  a=${a//%/%%}
  a=${a//\\/\\\\}
  a=${a//$'\n'/\\n}
  a=${a//$'\t'/\\t}
  a=${a//$'\r'/\\r}
  printf '%s' "$a"
}

APPS="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$APPS"
ENTRY="$APPS/tolvane.desktop"
cat > "$ENTRY.new" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tolvane
Comment=Messagerie, calendrier et contacts
Exec=$(exec_argument "$1") %u
Terminal=false
Categories=Office;Email;Calendar;
MimeType=message/rfc822;application/vnd.ms-outlook;text/calendar;text/vcard;x-scheme-handler/mailto;
DESKTOP
mv -f "$ENTRY.new" "$ENTRY"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$APPS" || echo "install-menu-entry: the desktop's file-type cache was not refreshed" >&2
fi
