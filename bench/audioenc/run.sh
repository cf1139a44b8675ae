#!/usr/bin/env bash
# Builds the native encoder and compares it with twolame and LAME on one WAV file
# (16-bit stereo PCM at 32, 44.1 or 48 kHz; without an argument a 30 s test mix is made).
# Usage: bench/audioenc/run.sh [file.wav]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/build.sh" host >/dev/null
exec "$root/build/host/bin/audioenc_bench" "$@"
