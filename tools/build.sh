#!/usr/bin/env bash
# Configures and builds what is stale: build/win (the deliverables, cross-compiled) and
# build/host (the portable cores, native). Usage: tools/build.sh [win|host|all]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
jobs=$(nproc)
if [ "$what" = win ] || [ "$what" = all ]; then
  # Configure every time: new folders are picked up at configure time.
  cmake -S "$root" -B "$root/build/win" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw32.cmake" >/dev/null
  cmake --build "$root/build/win" -j "$jobs"
fi
if [ "$what" = host ] || [ "$what" = all ]; then
  cmake -S "$root" -B "$root/build/host" -G Ninja -DQV_HOST=ON >/dev/null
  cmake --build "$root/build/host" -j "$jobs"
fi
