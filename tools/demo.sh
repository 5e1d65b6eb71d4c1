#!/usr/bin/env bash
# Installs, builds and runs the main job.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" build
"$top/build/quorvadel" --report "$top/tests/fixtures/sample-log.csv"
