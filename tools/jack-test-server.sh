#!/usr/bin/env bash
# tools/jack-test-server.sh start|stop: the JACK server the tests play through.
# A dummy-driver server under a name of the tests' own, so a user's server is
# never touched. QV_JACK_SERVER overrides the name (default quorvadel-test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
label=jack-test-server
name=${QV_JACK_SERVER:-quorvadel-test}
state=${QV_JACK_STATE:-/tmp/quorvadel-jack-$name}
pidfile=$state.pid
logfile=$state.log
# shellcheck source=tools/test-server-lib.sh
. "$here/test-server-lib.sh"

answers() {
  JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1
}

case "${1:-}" in
start)
  already_running && exit 0
  command -v jackd >/dev/null || { echo "$label: jackd not installed (package jackd2)" >&2; exit 1; }
  JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=$name \
    setsid jackd --no-realtime -d dummy -r 48000 -p 256 >"$logfile" 2>&1 < /dev/null &
  await_server $!
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
