#!/usr/bin/env bash
# Times the start of the program on a warm demonstration profile: from the
# process start to the first paint of the message list with the inbox's rows
# in it. The program's start-up marks (TOLV_STARTUP_TRACE) give the moment:
# "list-painted" is written from an event queued behind that paint. The
# program runs twice on the same profile and peers: once to warm it (caches,
# first sign-in), then the timed start. Prints the time, each mark's time
# since the start and the machine's load, and fails above the limit (1 s by
# default, BENCH_LIMIT_MS). Runs under a private X server (xvfb-run).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${TOLV_PRESET:-release}
BIN="$ROOT/build/$PRESET"
LIMIT_MS=${BENCH_LIMIT_MS:-1000}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
"$ROOT/scripts/build.sh" "$PRESET" tolvane tolv-demo-peers >/dev/null
# The web engine refuses to start as root with its sandbox on.
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  echo "demo-startup: running as root: the web engine's sandbox is turned off (QTWEBENGINE_DISABLE_SANDBOX=1)" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

HOME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-startup.XXXXXX")
app_pid=""
finish() {
  [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  [ -n "${peers_in:-}" ] && exec {peers_in}>&-
  [ -n "${PEERS_PID:-}" ] && wait "$PEERS_PID" 2>/dev/null
  rm -rf "$HOME_DIR"
}
trap finish EXIT

coproc PEERS { exec "$BIN/tests/support/demo/tolv-demo-peers" "$HOME_DIR/data" "Démo"; }
peers_in=${PEERS[1]}
ca=""
while IFS= read -r line <&"${PEERS[0]}"; do
  case "$line" in
    SSL_CERT_FILE=*) ca=${line#SSL_CERT_FILE=} ;;
    READY) break ;;
  esac
done
[ -n "$ca" ] || { echo "demo-startup: the demonstration servers did not start" >&2; exit 1; }
trace="$HOME_DIR/startup-trace.txt"

# Starts the program, waits for its first painted message list and prints
# the milliseconds from the start to it, then every mark as "+ms name".
run_once() {
  rm -f "$trace"
  local start_ms
  start_ms=$(($(date +%s%N) / 1000000))
  TOLV_STARTUP_TRACE="$trace" XDG_DATA_HOME="$HOME_DIR/data" XDG_CONFIG_HOME="$HOME_DIR/config" \
    XDG_CACHE_HOME="$HOME_DIR/cache" SSL_CERT_FILE="$ca" "$BIN/program/tolvane" >"$HOME_DIR/tolvane.log" 2>&1 &
  app_pid=$!
  local line="" deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -a ' list-painted$' "$trace" 2>/dev/null | head -1 || true)
    [ -n "$line" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
      local rc=0
      wait "$app_pid" || rc=$?
      app_pid=""
      echo "demo-startup: the program ended (status $rc) before its first message list; its output:" >&2
      tail -n 20 "$HOME_DIR/tolvane.log" >&2
      return 1
    fi
    sleep 0.02
  done
  kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true
  app_pid=""
  [ -n "$line" ] || { echo "demo-startup: no message list was painted within 30 s" >&2; return 1; }
  echo $((${line%% *} - start_ms))
  while read -r at name; do echo "  +$((at - start_ms)) ms $name"; done <"$trace"
}

run_once >/dev/null
result=$(run_once)
ms=$(head -1 <<<"$result")
echo "start to first painted message list on a warm demonstration profile: ${ms} ms (limit ${LIMIT_MS} ms, load $(cut -d' ' -f1-3 /proc/loadavg))"
tail -n +2 <<<"$result"
[ "$ms" -le "$LIMIT_MS" ] || { echo "demo-startup: ${ms} ms is above the limit of ${LIMIT_MS} ms" >&2; exit 1; }
