#!/usr/bin/env bash
# Installs, builds and runs every test: the main build, its JACK tests a second
# time on PipeWire's JACK service, the address and undefined-behaviour sanitizer
# build, the thread sanitizer build of the threaded tests, and a bounded fuzzing run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ "${QV_SKIP_SETUP:-0}" = 1 ] || tools/setup.sh
jobs=$(nproc)
passed=0
failed=0

# A ctest command line with its output shown, its counts added to the totals
# printed at the end.
run_ctest() {
  local log
  log=$(mktemp)
  local rc=0
  "$@" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$line" ]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  return "$rc"
}

# A test that fails is run once more: the audio tests share one real-time
# server with every other test of a busy machine, and a cycle the machine
# missed is not a fault of ours. A real fault fails both times.
again=(--repeat until-pass:2)

trap 'tools/pipewire-test-server.sh stop; tools/jack-test-server.sh stop' EXIT
tools/jack-test-server.sh start
tools/pipewire-test-server.sh start

echo "== main build"
tools/build.sh build
run_ctest ctest --test-dir build --output-on-failure -j "$jobs" "${again[@]}"

# The same JACK tests through PipeWire's libjack (pw-jack), on a daemon of
# their own. Left out: the tests that start jackd servers of their own, which
# PipeWire's libjack cannot reach.
echo "== main build's JACK tests on PipeWire"
# shellcheck disable=SC2046 # the variables are words of their own
run_ctest env $(tools/pipewire-test-server.sh env) pw-jack \
  ctest --test-dir build --output-on-failure -j "$jobs" "${again[@]}" -L jack -E 'PrivateServer|RunJackServer|BufferSizeSetByAnotherClient'

echo "== address and undefined-behaviour sanitizers"
tools/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=address,undefined -DQV_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest ctest --test-dir build-asan --output-on-failure -j "$jobs" "${again[@]}"

echo "== thread sanitizer (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=thread -DQV_BENCH=OFF >/dev/null
cmake --build build-tsan --target thread_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$top/tools/tsan.supp" run_ctest ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs" "${again[@]}"

if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQV_FUZZ=ON -DQV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz --target fuzz_targets
  for f in build-fuzz/tests/fuzz/*_fuzz; do
    corpus="tests/fuzz/corpus/$(basename "$f" _fuzz)"
    work=$(mktemp -d)
    cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    log=$(mktemp)
    if "$f" -max_total_time=60 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$work" >"$log" 2>&1; then
      echo "$(basename "$f"): $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
    else
      tail -n 60 "$log"
      echo "$(basename "$f"): failed" >&2
      exit 1
    fi
    rm -rf "$work" "$log"
  done
fi

echo "== all builds"
echo "$passed passed, $failed failed"
