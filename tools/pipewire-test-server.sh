#!/usr/bin/env bash
# tools/pipewire-test-server.sh start|stop|env: a bare PipeWire daemon (its
# dummy driver, no session manager) whose JACK service the tests play through
# a second time, under pw-jack. It lives in a runtime folder of its own, so a
# user's PipeWire and the JACK test server are never touched.
# QV_PIPEWIRE_SERVER overrides the name (default quorvadel-pw-test).
# `env` prints the variables a client needs to reach it, as words for env(1):
#   env $(tools/pipewire-test-server.sh env) pw-jack COMMAND
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
label=pipewire-test-server
name=${QV_PIPEWIRE_SERVER:-quorvadel-pw-test}
state=${QV_PIPEWIRE_STATE:-/tmp/quorvadel-pipewire-$name}
runtime=$state/run
pidfile=$state/pid
logfile=$state/log
# shellcheck source=tools/test-server-lib.sh
. "$here/test-server-lib.sh"

answers() {
  XDG_RUNTIME_DIR=$runtime PIPEWIRE_REMOTE=$name timeout 5 pw-jack jack_lsp >/dev/null 2>&1
}

case "${1:-}" in
start)
  already_running && exit 0
  for tool in pipewire pw-jack jack_lsp; do
    command -v "$tool" >/dev/null ||
      { echo "$label: $tool not installed (packages pipewire, pipewire-bin, pipewire-jack, jackd2)" >&2; exit 1; }
  done
  mkdir -p "$runtime"
  chmod 700 "$state" "$runtime"
  # The socket is named after the core, as a JACK server's is after its name.
  XDG_RUNTIME_DIR=$runtime PIPEWIRE_CORE=$name \
    setsid pipewire >"$logfile" 2>&1 </dev/null &
  await_server $!
  ;;
stop)
  stop_server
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
