#!/usr/bin/env bash
# Installs what is needed, builds and starts Tolvane.
#
#   scripts/run.sh            the program, on the user's own profiles
#   scripts/run.sh --demo     the program on a demonstration profile whose
#                             accounts are served by local test servers
#                             (IMAP and SMTP on 127.0.0.1), with sample mail;
#                             the servers stop when the program ends
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
PRESET=${TOLV_PRESET:-release}   # TOLV_PRESET=debug runs a debug build
BIN="$ROOT/build/$PRESET"

if [ "${1:-}" != "--demo" ]; then
  "$ROOT/scripts/build.sh" "$PRESET" tolvane
  exec "$BIN/app/tolvane" "$@"
fi
shift

"$ROOT/scripts/build.sh" "$PRESET" tolvane tolv-demo-peers tolv-demo-org
DEMO_HOME=${TOLV_DEMO_HOME:-"$ROOT/build/demo-home"}
rm -rf "$DEMO_HOME"
mkdir -p "$DEMO_HOME"

# The peers run as long as their standard input stays open.
coproc PEERS { exec "$BIN/tests/support/demo/tolv-demo-peers" "$DEMO_HOME/data"; }
peers_in=${PEERS[1]}
ca=""
while IFS= read -r line <&"${PEERS[0]}"; do
  case "$line" in
    SSL_CERT_FILE=*) ca=${line#SSL_CERT_FILE=} ;;
    READY) break ;;
  esac
done
if [ -z "$ca" ]; then
  echo "run.sh: the demonstration servers did not start" >&2
  exit 1
fi

# The demonstration's organisation (sign-in: code DEMO, demo / demo); its
# directory, update server and key go into the data root's app.ini.
mkdir -p "$DEMO_HOME/data/Tolvmel"
"$BIN/tests/support/demo/tolv-demo-org" --app-ini "$DEMO_HOME/data/Tolvmel/app.ini" \
  --info "$DEMO_HOME/org.json" >/dev/null &
org_pid=$!
for _ in $(seq 1 100); do [ -f "$DEMO_HOME/org.json" ] && break; sleep 0.1; done

set +e
XDG_DATA_HOME="$DEMO_HOME/data" XDG_CONFIG_HOME="$DEMO_HOME/config" XDG_CACHE_HOME="$DEMO_HOME/cache" \
  SSL_CERT_FILE="$ca" CURL_CA_BUNDLE="$ca" "$BIN/app/tolvane" "$@"
rc=$?
set -e
kill "$org_pid" 2>/dev/null || true
wait "$org_pid" 2>/dev/null || true
exec {peers_in}>&-
wait "$PEERS_PID" 2>/dev/null || true
exit "$rc"
