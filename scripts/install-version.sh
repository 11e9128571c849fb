#!/usr/bin/env bash
# Puts a built program in the per-user layout that the program's own updates
# use, as version VERSION (scripts/install-user.sh builds, then calls this):
#   scripts/install-version.sh PROGRAM_DIR VERSION
# PROGRAM_DIR holds the program "tolvane" and, when built, the spelling
# dictionaries "qtwebengine_dictionaries". The layout:
#   ~/.local/lib/tolvane/versions/<version>/bin/tolvane   (and "version")
#   ~/.local/lib/tolvane/current -> versions/<version>
#
# "current" names a whole version folder at every moment: a Ctrl-C or a kill
# at any step leaves a program that starts. When the version installed is
# the folder "current" names (a rebuild installed again), "current" names
# the new copy while that folder is replaced, then that folder again. What a
# cut leaves beside the versions is cleared by the next run, or by the
# program's next start. The script holds the layout's lock (".update.lock",
# taken by the program's own installer too) while it works.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM_DIR VERSION" >&2; exit 2; }
SRC=$1
VERSION=$2
if ! [[ $VERSION =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,7}$ ]]; then
  echo "install-version: invalid version \"$VERSION\"" >&2
  exit 2
fi
[ -x "$SRC/tolvane" ] || { echo "install-version: no program in $SRC" >&2; exit 2; }
LIB="$HOME/.local/lib/tolvane"
VERSIONS="$LIB/versions"
mkdir -p "$VERSIONS"

# The tests cut the script after a named step (TOLV_INSTALL_CUT), as a kill would.
step() { if [ "${TOLV_INSTALL_CUT:-}" = "$1" ]; then kill -KILL $$; fi; }

# A version folder that can run: its program and its "version" file.
complete() { [ -f "$1/bin/tolvane" ] && [ -x "$1/bin/tolvane" ] && [ -f "$1/version" ]; }

# The name of the folder of versions/ that "current" names, if any.
current_name() {
  local cur versions
  cur=$(readlink -f "$LIB/current" 2>/dev/null) || return 0
  versions=$(readlink -f "$VERSIONS")
  if [[ $cur == "$versions"/* && ${cur#"$versions"/} != */* ]]; then echo "${cur#"$versions"/}"; fi
}

# Points "current" at versions/$1 in one step.
point_current() {
  ln -sfn "versions/$1" "$LIB/current.new"
  mv -T "$LIB/current.new" "$LIB/current"
}

# "current" names versions/$1.partial, a whole copy: versions/$1 becomes that
# copy (hard links, put in place by one rename), then "current" names it again.
settle() {
  local v=$1
  rm -rf "${VERSIONS:?}/$v" "$VERSIONS/$v.copy.partial"
  step removed
  cp -al "$VERSIONS/$v.partial" "$VERSIONS/$v.copy.partial" 2>/dev/null \
    || { rm -rf "$VERSIONS/$v.copy.partial"; cp -a "$VERSIONS/$v.partial" "$VERSIONS/$v.copy.partial"; }
  mv -T "$VERSIONS/$v.copy.partial" "$VERSIONS/$v"
  step copied
  point_current "$v"
  step switched
  rm -rf "$VERSIONS/$v.partial"
}

# Removes what a cut install left: "current.new", unpacked or copied folders
# and versions half removed, never the folder "current" names nor a link.
clear_leftovers() {
  local cur name dir
  cur=$(current_name)
  if [ -L "$LIB/current.new" ]; then rm -f "$LIB/current.new"; fi
  for dir in "$VERSIONS"/*; do
    name=${dir##*/}
    if [ ! -e "$dir" ] || [ -L "$dir" ] || [ ! -d "$dir" ] || [ "$name" = "$cur" ]; then continue; fi
    if [[ $name == *.partial ]] || ! complete "$dir"; then rm -rf "$dir"; fi
  done
}

exec 9>>"$LIB/.update.lock"
if ! flock -n 9; then
  echo "install-version: another install of Tolvane is under way, waiting for it to end" >&2
  flock -w 600 9 || { echo "install-version: the other install did not end" >&2; exit 1; }
fi

# A run cut while "current" named a new copy puts that copy in its place.
CUR=$(current_name)
if [[ $CUR == *.partial && $CUR != *.copy.partial ]] && complete "$VERSIONS/$CUR"; then
  settle "${CUR%.partial}"
fi
clear_leftovers
step cleared

DEST="$VERSIONS/$VERSION"
mkdir -p "$DEST.partial/bin"
install -m 0755 "$SRC/tolvane" "$DEST.partial/bin/tolvane"
if [ -d "$SRC/qtwebengine_dictionaries" ]; then
  cp -r "$SRC/qtwebengine_dictionaries" "$DEST.partial/bin/"
fi
# Written last: from here the copy is whole.
echo "$VERSION" > "$DEST.partial/version"
step staged

if [ "$(current_name)" = "$VERSION" ]; then
  point_current "$VERSION.partial"
  step stand-in
  settle "$VERSION"
else
  rm -rf "$DEST"
  step removed
  mv -T "$DEST.partial" "$DEST"
  step placed
  point_current "$VERSION"
  step switched
fi
echo "Tolvane $VERSION installed in $LIB"
