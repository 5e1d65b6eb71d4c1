# shellcheck shell=bash
# shellcheck disable=SC2154 # label, name, pidfile and logfile come from the script
# Sourced by tools/jack-test-server.sh and tools/pipewire-test-server.sh: a
# daemon of the tests' own, known by its pid file. The script sets label, name,
# pidfile and logfile and defines answers(), which succeeds once the daemon serves.

running_pid() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# Succeeds (and says so) when the daemon already runs and answers.
already_running() {
  running_pid >/dev/null && answers || return 1
  echo "$label: '$name' already running (pid $(cat "$pidfile"))"
}

# The daemon was just started in the background ($1 its pid): waits up to 20 s
# for it to answer; one that does not is ended and its log shown.
await_server() {
  echo "$1" >"$pidfile"
  for _ in $(seq 1 100); do
    if answers; then
      echo "$label: '$name' running (pid $1, log $logfile)"
      return 0
    fi
    if ! running_pid >/dev/null; then break; fi
    sleep 0.2
  done
  echo "$label: '$name' did not answer within 20 s; log $logfile:" >&2
  cat "$logfile" >&2 || true
  kill "$1" 2>/dev/null || true
  rm -f "$pidfile"
  return 1
}

stop_server() {
  local pid
  if pid=$(running_pid); then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    echo "$label: '$name' stopped"
  fi
  rm -f "$pidfile"
}
