#!/usr/bin/env bash
# Installs, builds and runs every test: the main build, the address and
# undefined-behaviour sanitizer build, the thread sanitizer build of the
# threaded tests, and a bounded fuzzing run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ "${QV_SKIP_SETUP:-0}" = 1 ] || tools/setup.sh
jobs=$(nproc)

if [ -x tools/jack-test-server.sh ]; then
  tools/jack-test-server.sh start
  trap 'tools/jack-test-server.sh stop' EXIT
fi

echo "== main build"
tools/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== address and undefined-behaviour sanitizers"
tools/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=address,undefined -DQV_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== thread sanitizer (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=thread -DQV_BENCH=OFF >/dev/null
cmake --build build-tsan --target thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"

if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQV_FUZZ=ON -DQV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz --target fuzz_targets
  for f in build-fuzz/tests/fuzz/*_fuzz; do
    corpus="tests/fuzz/corpus/$(basename "$f" _fuzz)"
    work=$(mktemp -d)
    cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    "$f" -max_total_time=60 -timeout=10 -rss_limit_mb=4096 "$work"
    rm -rf "$work"
  done
fi

