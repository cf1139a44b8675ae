#!/usr/bin/env bash
# Bounded fuzz run of a decoder core: corpus seeded from small ffmpeg-made streams, then
# libFuzzer for SECONDS under ASan and UBSan.
# Usage: decoder_fuzz.sh FUZZER WORKDIR SECONDS audio|video
set -euo pipefail
fuzzer=$1 work=$2 seconds=${3:-30} kind=$4
rm -rf "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"
ff() { ffmpeg -nostdin -v error -y "$@"; }
if [ "$kind" = audio ]; then
  ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a mp2 -b:a 128k "$work/seeds/a.mp2"
  ff -f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 -c:a mp2 -b:a 64k "$work/seeds/lsf.mp2"
  ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -f wav "$work/seeds/in.wav"
  lame --quiet -t -b 128 "$work/seeds/in.wav" "$work/seeds/a.mp3"
  lame --quiet -t -b 96 --short "$work/seeds/in.wav" "$work/seeds/short.mp3"
  lame --quiet -t -b 48 --resample 22.05 "$work/seeds/in.wav" "$work/seeds/lsf.mp3"
  # First byte: output room, second: piece size (see the target).
  for f in "$work"/seeds/*.mp2 "$work"/seeds/*.mp3; do
    { printf '\x03\x40'; head -c 12000 "$f"; } > "$work/corpus/seed_$(basename "$f")"
  done
else
  src="-f lavfi -i testsrc2=size=176x144:rate=25 -t 0.4"
  ff $src -c:v mpeg1video -b:v 500k -bf 2 "$work/seeds/v.m1v"
  ff $src -c:v mpeg2video -b:v 800k -bf 2 -g 6 "$work/seeds/v.m2v"
  ff $src -c:v mpeg2video -b:v 800k -bf 2 -g 6 -flags +ilme+ildct -alternate_scan 1 "$work/seeds/i.m2v"
  # First byte: piece size (see the target).
  for f in "$work"/seeds/*.m?v; do
    { printf '\x20'; head -c 30000 "$f"; } > "$work/corpus/seed_$(basename "$f")"
  done
fi
exec "$fuzzer" -max_total_time="$seconds" -max_len=32768 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus"
