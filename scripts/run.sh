#!/usr/bin/env bash
# Installs what is needed, builds and starts Tolvane.
#
#   scripts/run.sh            the program, on the user's own profiles
#   scripts/run.sh --demo     the program on a throwaway demonstration profile
#                             whose two accounts are served by local test
#                             servers (IMAP and SMTP on 127.0.0.1) with a few
#                             hundred sample messages; signing in to the demo
#                             organisation (login printed at start) adds a JMAP
#                             account (Cyrus) and a Microsoft 365 tenant; the
#                             servers stop and the profile's folders are
#                             removed when the program ends, restarts included
#
#   TOLV_DEMO_HOME=DIR scripts/run.sh --demo
#                             the same, kept in DIR: the profile, the servers'
#                             data (mail, calendars, the tenant's mailboxes,
#                             the organisation's sign-in) and their ports; a
#                             later start on DIR goes on from there (as root,
#                             every folder above DIR must let others through:
#                             the mail servers run as their own users)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
PRESET=${TOLV_PRESET:-release}   # TOLV_PRESET=debug runs a debug build
BIN="$ROOT/build/$PRESET"
# The web engine refuses to start as root with its sandbox on.
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  echo "run.sh: running as root: the web engine's sandbox is turned off (QTWEBENGINE_DISABLE_SANDBOX=1)" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [ "${1:-}" != "--demo" ]; then
  "$ROOT/scripts/build.sh" "$PRESET" tolvane
  exec "$BIN/program/tolvane" "$@"
fi
shift

"$ROOT/scripts/build.sh" "$PRESET" tolvane tolv-demo-peers tolv-demo-org
if [ -n "${TOLV_DEMO_HOME:-}" ]; then
  mkdir -p "$TOLV_DEMO_HOME"
  DEMO_HOME=$(cd "$TOLV_DEMO_HOME" && pwd)
  keep_home=1
  # The servers' data and ports, and the organisation's state, stay too.
  kept_peers=(--servers "$DEMO_HOME/servers")
  kept_org=(--state "$DEMO_HOME/organisation")
else
  DEMO_HOME=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-demo.XXXXXX")
  keep_home=0
  kept_peers=()
  kept_org=()
fi
org_pid=""
# Whatever ends the script: the organisation and the peers stop, and a
# throwaway profile goes.
finish() {
  [ -n "$org_pid" ] && { kill "$org_pid" 2>/dev/null; wait "$org_pid" 2>/dev/null; }
  [ -n "${peers_in:-}" ] && exec {peers_in}>&-
  [ -n "${PEERS_PID:-}" ] && wait "$PEERS_PID" 2>/dev/null
  [ "$keep_home" = 1 ] || rm -rf "$DEMO_HOME"
}
trap finish EXIT

# The peers run as long as their standard input stays open.
coproc PEERS { exec "$BIN/tests/support/demo/tolv-demo-peers" "$DEMO_HOME/data" --accounts "$DEMO_HOME/accounts.json" \
  "${kept_peers[@]}"; }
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

# The demonstration's organisation (sign-in: code DEMO, demo / demo), which
# hands out the peers' accounts and serves the demo's Microsoft 365 tenant;
# its directory, update server, key and tenant endpoints go into the data
# root's app.ini.
mkdir -p "$DEMO_HOME/data/Tolvmel"
rm -f "$DEMO_HOME/org.json"
"$BIN/tests/support/demo/tolv-demo-org" --app-ini "$DEMO_HOME/data/Tolvmel/app.ini" \
  --accounts "$DEMO_HOME/accounts.json" --info "$DEMO_HOME/org.json" "${kept_org[@]}" >/dev/null &
org_pid=$!
# Up to a minute: it starts slowly on a machine busy with other work.
for _ in $(seq 1 600); do [ -f "$DEMO_HOME/org.json" ] || ! kill -0 "$org_pid" 2>/dev/null && break; sleep 0.1; done
if [ ! -f "$DEMO_HOME/org.json" ]; then
  echo "run.sh: the demonstration's organisation did not start" >&2
  exit 1
fi
echo "Démonstration : Application > Identification, code organisation DEMO, identifiant demo, mot de passe demo"
echo "(ajoute un compte JMAP et un tenant Microsoft 365 de démonstration, puis redémarre le programme)."

set +e
XDG_DATA_HOME="$DEMO_HOME/data" XDG_CONFIG_HOME="$DEMO_HOME/config" XDG_CACHE_HOME="$DEMO_HOME/cache" \
  SSL_CERT_FILE="$ca" CURL_CA_BUNDLE="$ca" "$BIN/program/tolvane" "$@" &
pid=$!
# Ctrl-C or a stop of the script ends the program that runs now.
trap 'kill -TERM "$pid" 2>/dev/null' INT TERM
wait "$pid"
rc=$?
while kill -0 "$pid" 2>/dev/null; do wait "$pid"; rc=$?; done
# A restart (after a sign-in, for example) starts the program again with
# "--wait-pid=<the old process>": the demonstration lasts as long as it runs.
while next=$(pgrep -f -- "--wait-pid=$pid( |\$)" | head -n 1) && [ -n "$next" ]; do
  pid=$next
  while kill -0 "$pid" 2>/dev/null; do sleep 1; done
  rc=0
done
[ "$rc" = 0 ] || echo "run.sh: the program ended with status $rc" >&2
exit "$rc"
