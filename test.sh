#!/usr/bin/env bash
# Builds and runs every test: the host tests natively, then the Windows tests under Wine.
# Extra arguments go to ctest (for example -R common_ to pick tests).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" all
. "$root/tools/wine-env.sh"
trap qv_wine_stop EXIT
qv_wine_start
status=0
# Recordings through the simulated card run in real time: a quarter of the processors at once
# (2 to 6) keeps them from starving each other under Wine.
win_jobs=$(( $(nproc) / 4 )); [ $win_jobs -lt 2 ] && win_jobs=2; [ $win_jobs -gt 6 ] && win_jobs=6
(cd "$root/build/host" && ctest --output-on-failure -j 8 "$@") || status=1
# A Windows test that fails is run once more: a few depend on Wine's timing under load (the sound
# path, real-time recordings); each such case is listed under "What it does not do" in the README.
(cd "$root/build/win" && ctest --output-on-failure -j $win_jobs --repeat until-pass:2 "$@") || status=1
# The main job itself, both ways, when every test is asked for.
if [ $# -eq 0 ]; then
  bash "$root/run.sh" || status=1
  bash "$root/run.sh" --viewer || status=1
fi
exit $status
