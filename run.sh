#!/usr/bin/env bash
# Builds the suite and shows where its deliverables are.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" win
echo "Deliverables in $root/build/win/bin:"
ls "$root/build/win/bin" | grep -Ev '_test\.exe$|^test_' | sed 's/^/  /'
