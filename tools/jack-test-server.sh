#!/usr/bin/env bash
# tools/jack-test-server.sh start|stop: the JACK server the tests play through.
# A dummy-driver server under a name of the tests' own, so a user's server is
# never touched. QV_JACK_SERVER overrides the name (default quorvadel-test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${QV_JACK_SERVER:-quorvadel-test}
state=${QV_JACK_STATE:-/tmp/quorvadel-jack-$name}
pidfile=$state.pid
logfile=$state.log

answers() {
  JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1
}

running_pid() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

case "${1:-}" in
start)
  if running_pid >/dev/null && answers; then
    echo "jack-test-server: '$name' already running (pid $(cat "$pidfile"))"
    exit 0
  fi
  command -v jackd >/dev/null || { echo "jack-test-server: jackd not installed (package jackd2)" >&2; exit 1; }
  JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=$name \
    setsid jackd --no-realtime -d dummy -r 48000 -p 256 >"$logfile" 2>&1 < /dev/null &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    if answers; then
      echo "jack-test-server: '$name' running (pid $(cat "$pidfile"), log $logfile)"
      exit 0
    fi
    if ! running_pid >/dev/null; then break; fi
    sleep 0.2
  done
  echo "jack-test-server: '$name' did not answer within 20 s; log $logfile:" >&2
  cat "$logfile" >&2 || true
  if pid=$(running_pid); then kill "$pid" 2>/dev/null || true; fi
  rm -f "$pidfile"
  exit 1
  ;;
stop)
  if pid=$(running_pid); then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    echo "jack-test-server: '$name' stopped"
  fi
  rm -f "$pidfile"
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
