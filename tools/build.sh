#!/usr/bin/env bash
# tools/build.sh <dir> [cmake options...]: configure (once) and build one build tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
cmake --build "$top/$dir"
