#!/bin/sh
# A small DVD-Video folder: two titles of 6 s (720x480 MPEG-2 at 29.97 Hz with the title and
# frame number drawn large, two MPEG audio streams "en" 440 Hz and "fr" 880 Hz), chapters at
# 0, 2 and 4 s in title 1 and at 0 and 3 s in title 2. Usage: make_dvd_fixture.sh <folder>
set -e
out="$1"
[ -f "$out/disc/VIDEO_TS/VTS_01_0.IFO" ] && exit 0
mkdir -p "$out"
cd "$out"
for t in 1 2; do
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc=size=720x480:rate=30000/1001,drawtext=text='T$t F%{frame_num}':fontsize=96:fontcolor=white:box=1:boxcolor=black:x=40:y=180" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -f lavfi -i "sine=frequency=880:sample_rate=48000" \
    -t 6 -map 0:v -map 1:a -map 2:a -target ntsc-dvd -b:v 3000k -c:a mp2 -b:a 192k -f dvd "t$t.mpg"
done
cat > dvd.xml <<'X'
<dvdauthor dest="disc">
  <vmgm />
  <titleset>
    <titles>
      <audio lang="en" />
      <audio lang="fr" />
      <pgc><vob file="t1.mpg" chapters="0,0:02,0:04" /></pgc>
      <pgc><vob file="t2.mpg" chapters="0,0:03" /></pgc>
    </titles>
  </titleset>
</dvdauthor>
X
rm -rf disc
VIDEO_FORMAT=NTSC dvdauthor -x dvd.xml >dvdauthor.log 2>&1

[ -f disc/VIDEO_TS/VTS_01_0.IFO ]
