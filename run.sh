#!/usr/bin/env bash
# Builds the suite and shows where its deliverables are.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" win
# The build keeps the lists (qv_deliverable and qv_stand_in in the CMakeLists files); tests,
# fakes and peer programs are in neither.
echo "Deliverables in $root/build/win/bin:"
sed 's/^/  /' "$root/build/win/deliverables.txt"
echo "Stand-ins for outside components, beside them:"
sed 's/^/  /' "$root/build/win/stand-ins.txt"
