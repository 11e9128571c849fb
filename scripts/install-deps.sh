#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Quick when everything is present: apt is called only for missing packages.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev libqt6webenginecore6-bin
  qt6-webchannel-dev qt6-webengine-dev-tools
  # Qt Quick: chooses how the browser views are drawn where OpenGL runs in software
  qt6-declarative-dev
  libsqlcipher-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libgsf-1-dev libarchive-dev
  # French texts of Qt's own dialogs (qtbase_fr)
  qt6-translations-l10n
  # the warning and offline marks of the account tree
  fonts-noto-color-emoji
  # the editor's French spell check (converted for the browser at build time)
  hunspell-fr
  # the mark glyphs of the message list (attachment, follow-up flag) where the desktop has no such font
  fonts-symbola
  # tests and benchmarks; clang and its runtime for the fuzz targets (scripts/fuzz.sh)
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libgmime-3.0-dev libical-dev
  openssl sqlcipher sqlite3 xvfb xauth imagemagick clang libclang-rt-14-dev desktop-file-utils libxcb1-dev
  # drives the built program's windows in process tests and demo screenshots;
  # xclip reads what the program puts on the clipboard there; openbox stacks
  # the windows there as a user's desktop does (windows kept above others)
  xdotool xclip openbox
  # open files and links through the desktop's entries as a user's desktop
  # does (gio) and as xdg-open does without a desktop environment
  libglib2.0-bin xdg-utils
  # reads back the PDF files the reading pane writes
  poppler-utils
  # a second vCard reader and writer, for the cross-check of the contact files
  python3-vobject
  # loopback test peers
  dovecot-imapd python3-aiosmtpd radicale curl
  # antivirus daemon for the attachment scanner's tests (sigtool is in clamav)
  clamav-daemon clamav
  # JMAP peer (Cyrus httpd); dma satisfies Cyrus's need of an MTA without a daemon
  cyrus-common cyrus-caldav cyrus-admin sasl2-bin dma
)

# npm for the editor page's packages: Debian's, unless the machine's Node.js
# already brings one (its package replaces Debian's npm).
command -v npm >/dev/null || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# Cyrus's imapd (needed by the JMAP peer to create test mailboxes) sits in
# cyrus-imapd, which conflicts with dovecot-imapd: unpack it into a private
# folder instead of installing it. Same version as the installed cyrus-common.
CYRUS_PRIVATE=${TOLV_PEERS_DIR:-/opt/tolv-peers}/cyrus-imapd
cyrus_version=$(dpkg-query -W -f='${Version}' cyrus-common 2>/dev/null || true)
if [ -n "$cyrus_version" ] && [ "$(cat "$CYRUS_PRIVATE/.version" 2>/dev/null)" != "$cyrus_version" ]; then
  echo "install-deps: unpacking cyrus-imapd $cyrus_version into $CYRUS_PRIVATE"
  tmp=$(mktemp -d)
  chmod 777 "$tmp"
  (cd "$tmp" && apt-get download -qq "cyrus-imapd=$cyrus_version")
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO rm -rf "$CYRUS_PRIVATE"
  $SUDO mkdir -p "$CYRUS_PRIVATE"
  $SUDO dpkg-deb -x "$tmp"/cyrus-imapd_*.deb "$CYRUS_PRIVATE"
  echo "$cyrus_version" | $SUDO tee "$CYRUS_PRIVATE/.version" >/dev/null
  rm -rf "$tmp"
fi

# The editor page's npm packages (package-lock.json), when the lock changed.
"$(dirname "$0")/install-npm.sh"
