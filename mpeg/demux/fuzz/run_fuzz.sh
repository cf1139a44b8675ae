#!/usr/bin/env bash
# Bounded fuzz run: corpus seeded from ffmpeg-made fixtures (their first 64 KiB), then
# libFuzzer for SECONDS under ASan and UBSan. Usage: run_fuzz.sh FUZZER WORKDIR [SECONDS]
set -euo pipefail
fuzzer=$1 work=$2 seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work/corpus"  # each run starts from the seeds: bounded start-up
mkdir -p "$work/fixtures" "$work/corpus"
NOPROBE=1 bash "$here/../tests/make_fixtures.sh" "$work/fixtures" \
  ps_mpeg1.mpg ps_mp2.mpg ps_ac3.vob ps_lpcm.vob es.m2v es.mp2 es.ac3 vcd.dat
for f in "$work"/fixtures/*.mpg "$work"/fixtures/*.vob "$work"/fixtures/*.m2v \
         "$work"/fixtures/*.mp2 "$work"/fixtures/*.ac3 "$work"/fixtures/*.dat; do
  head -c 65536 "$f" > "$work/corpus/seed_$(basename "$f")"
  head -c 6000 "$f" > "$work/corpus/seed_short_$(basename "$f")"
done
exec "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus"
