#!/usr/bin/env bash
# Bounded fuzz run of the skin reader from a few seed descriptions. Usage: FUZZER WORKDIR [SECONDS]
set -euo pipefail
fuzzer=$1 work=$2 seconds=${3:-30}
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
printf '<control="main" image="bg.bmp" color trans="#FF00FF"><button="play" image="play.bmp" x="4" y="5" div="4">' > "$work/corpus/a"
printf '<area="info" x="1" y="2" xs="90" ys="14" align="right" bold="1" panel="M0,R1 P"><disp="status" blink="on">' > "$work/corpus/b"
printf '<slider="volume" image1="t.bmp" image2="*" type="2"><button="----logo"><!-- x --><button="stop">' > "$work/corpus/c"
exec "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus"
