#!/usr/bin/env bash
# Times the start of the program on a warm demonstration profile: from the
# process start to the end of the inbox page fetch that fills the first
# message list (the list is painted in the same turn of the event loop). The
# profile's timing log gives the moment of the fetch. The program runs twice
# on the same profile and peers: once to warm it (caches, first sign-in),
# then the timed start. Prints the time and fails above the limit (1 s by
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

coproc PEERS { exec "$BIN/tests/support/demo/tolv-demo-peers" "$HOME_DIR/data" "Démo" --perf-log; }
peers_in=${PEERS[1]}
ca=""
while IFS= read -r line <&"${PEERS[0]}"; do
  case "$line" in
    SSL_CERT_FILE=*) ca=${line#SSL_CERT_FILE=} ;;
    READY) break ;;
  esac
done
[ -n "$ca" ] || { echo "demo-startup: the demonstration servers did not start" >&2; exit 1; }
csv="$HOME_DIR/data/Tolvmel/Profiles/Démo/durees.csv"

# Starts the program, waits for the first page fetch in the timing log and
# prints the milliseconds from the start to it.
run_once() {
  rm -f "$csv"
  local start_ns
  start_ns=$(date +%s%N)
  XDG_DATA_HOME="$HOME_DIR/data" XDG_CONFIG_HOME="$HOME_DIR/config" XDG_CACHE_HOME="$HOME_DIR/cache" \
    SSL_CERT_FILE="$ca" "$BIN/program/tolvane" >"$HOME_DIR/tolvane.log" 2>&1 &
  app_pid=$!
  local line=""
  for _ in $(seq 1 600); do
    line=$(grep -a ';FETCH' "$csv" 2>/dev/null | head -1 || true)
    [ -n "$line" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
      local rc=0
      wait "$app_pid" || rc=$?
      app_pid=""
      echo "demo-startup: the program ended (status $rc) before its first message list; its output:" >&2
      tail -n 20 "$HOME_DIR/tolvane.log" >&2
      return 1
    fi
    sleep 0.05
  done
  kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true
  app_pid=""
  [ -n "$line" ] || { echo "demo-startup: no message page was fetched within 30 s" >&2; return 1; }
  # "yyyy-MM-dd;HH:mm:ss.zzz;..." in local time.
  local at_ns
  at_ns=$(date -d "$(cut -d';' -f1 <<<"$line") $(cut -d';' -f2 <<<"$line")" +%s%N)
  echo $(((at_ns - start_ns) / 1000000))
}

run_once >/dev/null
ms=$(run_once)
echo "start to first message list on a warm demonstration profile: ${ms} ms (limit ${LIMIT_MS} ms)"
[ "$ms" -le "$LIMIT_MS" ]
