#!/usr/bin/env bash
# Makes an update package of the release build and its announcement:
#   scripts/make-update-package.sh VERSION PRIVATE_KEY.pem URL
# writes build/tolvane-VERSION.tar.gz (one folder VERSION/ holding bin/tolvane,
# its spelling dictionary and "version") and prints the update server's answer,
# signed with the key whose public half the installations hold in app.ini
# ([Update] PublicKey).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
VERSION=$1 KEY=$2 URL=$3
[[ "$VERSION" =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "version: digits and dots" >&2; exit 1; }
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
mkdir -p "$STAGE/$VERSION/bin"
install -m 0755 "$ROOT/build/release/program/tolvane" "$STAGE/$VERSION/bin/tolvane"
# The converted spelling dictionary the editor reads beside the program.
cp -r "$ROOT/build/release/program/qtwebengine_dictionaries" "$STAGE/$VERSION/bin/"
echo "$VERSION" > "$STAGE/$VERSION/version"
OUT="$ROOT/build/tolvane-$VERSION.tar.gz"
tar -czf "$OUT" -C "$STAGE" --owner=0 --group=0 "$VERSION"
SHA=$(sha256sum "$OUT" | cut -d' ' -f1)
SIG=$(printf '%s|%s' "$VERSION" "$SHA" | openssl dgst -sha256 -sign "$KEY" | base64 -w0)
printf '{"statut":1,"version":"%s","url":"%s","sha256":"%s","signature":"%s"}\n' "$VERSION" "$URL" "$SHA" "$SIG"
