#!/usr/bin/env bash
# tools/pipewire-test-server.sh start|stop|env: a bare PipeWire daemon (its
# dummy driver, no session manager) whose JACK service the tests play through
# a second time, under pw-jack. It lives in a runtime directory of its own, so
# a user's PipeWire and the JACK test server are never touched.
# QV_PIPEWIRE_SERVER overrides the name (default quorvadel-pw-test).
# `env` prints the variables a client needs to reach it, as words for env(1):
#   env $(tools/pipewire-test-server.sh env) pw-jack COMMAND
set -euo pipefail
name=${QV_PIPEWIRE_SERVER:-quorvadel-pw-test}
state=${QV_PIPEWIRE_STATE:-/tmp/quorvadel-pipewire-$name}
runtime=$state/run
pidfile=$state/pid
logfile=$state/log

answers() {
  XDG_RUNTIME_DIR=$runtime PIPEWIRE_REMOTE=$name timeout 5 pw-jack jack_lsp >/dev/null 2>&1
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
    echo "pipewire-test-server: '$name' already running (pid $(cat "$pidfile"))"
    exit 0
  fi
  for tool in pipewire pw-jack jack_lsp; do
    command -v "$tool" >/dev/null ||
      { echo "pipewire-test-server: $tool not installed (packages pipewire, pipewire-bin, pipewire-jack, jackd2)" >&2; exit 1; }
  done
  mkdir -p "$runtime"
  chmod 700 "$state" "$runtime"
  # The socket is named after the core, as a JACK server is after its name.
  XDG_RUNTIME_DIR=$runtime PIPEWIRE_CORE=$name \
    setsid pipewire >"$logfile" 2>&1 </dev/null &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    if answers; then
      echo "pipewire-test-server: '$name' running (pid $(cat "$pidfile"), log $logfile)"
      exit 0
    fi
    if ! running_pid >/dev/null; then break; fi
    sleep 0.2
  done
  echo "pipewire-test-server: '$name' did not answer within 20 s; log $logfile:" >&2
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
    echo "pipewire-test-server: '$name' stopped"
  fi
  rm -f "$pidfile"
  rm -rf "$runtime"
  ;;
env)
  echo "XDG_RUNTIME_DIR=$runtime PIPEWIRE_REMOTE=$name"
  ;;
*)
  echo "usage: $0 start|stop|env" >&2
  exit 2
  ;;
esac
