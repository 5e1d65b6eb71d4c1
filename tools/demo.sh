#!/usr/bin/env bash
# Installs, builds and runs the main job: a 30 s demo of 16 simulated channels,
# rendered headless, with its picture and its report.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" build
mkdir -p "$top/out"
QT_QPA_PLATFORM=offscreen "$top/build/quorvadel" --shot "$top/out/demo.png" --sec 30
echo
echo "The picture of the window is in $top/out/demo.png"
