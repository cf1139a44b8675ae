#!/usr/bin/env bash
# Builds the native encoder and compares it with twolame and LAME, layers II and III at 96 to
# 320 kbit/s. Without arguments it runs two inputs: the 30 s synthetic mix and a 48 s WAV of
# real recorded sounds (drums, guitar, piano, tabla, bell, field recording, with half a second
# of silence after each) joined from the samples of the Debian package sonic-pi-samples,
# which is installed when missing. Arguments: WAV files (16-bit stereo, 32/44.1/48 kHz) or
# "mix".
# Usage: bench/audioenc/run.sh [file.wav | mix ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/build.sh" host >/dev/null
if [ $# -gt 0 ]; then
  exec "$root/build/host/bin/audioenc_bench" "$@"
fi
samples=/usr/share/sonic-pi/samples
if [ ! -f "$samples/loop_amen_full.flac" ]; then
  apt-get install -y --no-install-recommends sonic-pi-samples >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends sonic-pi-samples >/dev/null; }
fi
real="$root/build/host/bench-real.wav"
if [ ! -f "$real" ]; then
  args=() filters="" joins="" n=0
  for name in loop_amen_full guit_em9 ambi_piano loop_tabla perc_bell loop_safari; do
    args+=(-i "$samples/$name.flac")
    filters+="[$n:a]aformat=sample_rates=44100:channel_layouts=stereo,apad=pad_dur=0.5[a$n];"
    joins+="[a$n]"
    n=$((n + 1))
  done
  ffmpeg -nostdin -v error -y "${args[@]}" -filter_complex "${filters}${joins}concat=n=$n:v=0:a=1[o]" \
      -map "[o]" -c:a pcm_s16le "$real"
fi
exec "$root/build/host/bin/audioenc_bench" mix "$real"
