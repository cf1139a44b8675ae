#!/usr/bin/env bash
# Builds and runs every test: the host tests natively, then the Windows tests under Wine.
# Extra arguments go to ctest (for example -R common_ to pick tests).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
started=$(date +%s)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" all
. "$root/tools/wine-env.sh"
# Each shard is a Wine prefix of about 600 MB: on a disk short of space they go at the end (the
# next run makes them anew).
qv_tidy_shards() {
  local free_kb
  free_kb=$(df -Pk "$root/build" | awk 'NR == 2 { print $4 }')
  [ -n "$free_kb" ] && [ "$free_kb" -lt $(( 20 * 1024 * 1024 )) ] && rm -rf "$root/build/win/shards"
  return 0
}
trap 'qv_wine_shards_stop; qv_wine_stop; qv_tidy_shards' EXIT
qv_wine_start
status=0
# Recordings through the simulated card run in real time: a quarter of the processors (2 to 6) of
# them at once keeps them from starving each other under Wine. Every Windows test holds a share of
# the "cpu" resource (cmake/Testing.cmake): 3 slots for a real-time test, 1 for any other, so the
# quick tests run three times as many at once; and one shard (the "prefix" resource), a Wine
# prefix of its own with its display and sound server, of which there are twice as many as
# real-time tests at once.
win_jobs=$(( $(nproc) / 4 )); [ $win_jobs -lt 2 ] && win_jobs=2; [ $win_jobs -gt 6 ] && win_jobs=6
slots=$(( win_jobs * 3 ))
shards=$(( win_jobs * 2 ))
picked=$(cd "$root/build/win" && ctest -N "$@" | sed -n 's/^Total Tests: //p')
[ -n "$picked" ] && [ "$picked" -lt $shards ] && shards=$picked
# A run of chosen tests (a developer's) keeps to four shards: each is a Wine prefix of 600 MB.
[ $# -gt 0 ] && [ $shards -gt 4 ] && shards=4
[ $shards -lt 1 ] && shards=1
qv_wine_shards_start $shards
resources="$root/build/win/test-resources.json"
{
  printf '{"version":{"major":1,"minor":0},"local":[{"cpu":[{"id":"0","slots":%d}],"prefix":[' $slots
  for k in $(seq 1 $shards); do
    [ $k -gt 1 ] && printf ','
    printf '{"id":"p%d","slots":1}' $k
  done
  printf ']}]}\n'
} > "$resources"
(cd "$root/build/host" && ctest --output-on-failure -j 8 "$@") || status=1
# A Windows test that fails is run once more: a few depend on Wine's timing under load (the sound
# path, real-time recordings); the ones that needed the second run are listed at the end.
log="$root/build/win/ctest-output.log"
set +e
(cd "$root/build/win" && ctest --output-on-failure -j $shards --resource-spec-file "$resources" \
    --repeat until-pass:2 "$@") 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
set -e
# The main job itself, both ways, when every test is asked for.
if [ $# -eq 0 ]; then
  bash "$root/run.sh" || status=1
  bash "$root/run.sh" --viewer || status=1
fi
# Tests that failed once and passed on their second run.
failed_once=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Failed\|Timeout\|Exception\|Not Run\).*$/\1/p' "$log" | sort -u)
failed_last=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*)$/\1/p' "$log" | sort -u)
retried=$(comm -23 <(printf '%s\n' "$failed_once" | sed '/^$/d') <(printf '%s\n' "$failed_last" | sed '/^$/d'))
if [ -n "$retried" ]; then
  echo "Windows tests that passed only on their second run:"
  printf '  %s\n' $retried
else
  echo "Windows tests that passed only on their second run: none"
fi
elapsed=$(( $(date +%s) - started ))
printf 'test.sh: total time %d min %02d s\n' $(( elapsed / 60 )) $(( elapsed % 60 ))
exit $status
