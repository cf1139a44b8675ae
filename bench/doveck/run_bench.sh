#!/usr/bin/env bash
# Doveck against ffmpeg on the same program stream of a few hundred MB.
# Usage: bench/doveck/run_bench.sh [FILE]   (without FILE one is made with ffmpeg)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/build.sh" host >/dev/null
file=${1:-$root/build/host/bench_ps.mpg}
if [ ! -s "$file" ]; then
  part=$root/build/host/bench_part.mpg
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=20 \
    -f lavfi -i sine=sample_rate=48000:duration=20 -c:v mpeg2video -b:v 15M -minrate 15M \
    -maxrate 15M -bufsize 1835k -c:a mp2 -b:a 224k -f vob "$part"
  : > "$file"
  for _ in 1 2 3 4 5 6 7 8; do cat "$part" >> "$file"; done
  rm -f "$part"
fi
cat "$file" > /dev/null  # both runs from the page cache
"$root/build/host/bin/dvk_bench" "$file" | tee /tmp/dvk_bench.txt
mb=$(stat -c %s "$file" | awk '{print $1 / 1e6}')
start=$(date +%s.%N)
ffmpeg -nostdin -loglevel error -i "$file" -map 0 -c copy -f null - 2>/dev/null
end=$(date +%s.%N)
ours=$(awk '/doveck file/ {print $3}' /tmp/dvk_bench.txt)
awk -v mb="$mb" -v s="$start" -v e="$end" -v ours="$ours" 'BEGIN {
  ff = mb / (e - s); printf "ffmpeg copy     %.0f MB/s\nratio           %.1fx (doveck file / ffmpeg)\n", ff, ours / ff }'
