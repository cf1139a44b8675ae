#!/bin/sh
# A small DVD-Video folder: two titles of 6 s (720x480 MPEG-2 at 29.97 Hz with the title and
# frame number drawn large, two MPEG audio streams "en" 440 Hz and "fr" 880 Hz), chapters at
# 0, 2 and 4 s in title 1 and at 0 and 3 s in title 2; a title menu (video manager menu) of one
# still picture with two buttons side by side, x 100-300 and 420-620, y 200-280, that play
# title 1 and title 2. Usage: make_dvd_fixture.sh <folder>
set -e
out="$1"
[ -f "$out/disc/VIDEO_TS/VIDEO_TS.VOB" ] && exit 0
mkdir -p "$out"
cd "$out"
for t in 1 2; do
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc=size=720x480:rate=30000/1001,drawtext=text='T$t F%{frame_num}':fontsize=96:fontcolor=white:box=1:boxcolor=black:x=40:y=180" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -f lavfi -i "sine=frequency=880:sample_rate=48000" \
    -t 6 -map 0:v -map 1:a -map 2:a -target ntsc-dvd -b:v 3000k -c:a mp2 -b:a 192k -f dvd "t$t.mpg"
done
# The menu: its picture, and the buttons' highlight as a sub-picture (spumux).
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "color=c=navy:size=720x480:rate=30000/1001,drawbox=x=100:y=200:w=200:h=80:color=yellow:t=fill,drawbox=x=420:y=200:w=200:h=80:color=green:t=fill" \
  -f lavfi -i "anullsrc=r=48000:cl=stereo" -t 1 -target ntsc-dvd -b:v 2000k -c:a mp2 -b:a 192k \
  -f dvd menu.mpg
convert -size 720x480 xc:transparent -fill none -stroke white -strokewidth 4 \
  -draw "rectangle 100,200 300,280" -draw "rectangle 420,200 620,280" highlight.png
cat > menu.xml <<'X'
<subpictures><stream>
  <spu start="00:00:00.00" highlight="highlight.png" select="highlight.png" force="yes">
    <button name="b1" x0="100" y0="200" x1="300" y1="280" right="b2" />
    <button name="b2" x0="420" y0="200" x1="620" y1="280" left="b1" />
  </spu>
</stream></subpictures>
X
spumux -m dvd menu.xml < menu.mpg > menu_buttons.mpg 2>spumux.log
cat > dvd.xml <<'X'
<dvdauthor dest="disc">
  <vmgm>
    <menus>
      <pgc entry="title">
        <button name="b1">jump title 1;</button>
        <button name="b2">jump title 2;</button>
        <vob file="menu_buttons.mpg" pause="inf" />
      </pgc>
    </menus>
  </vmgm>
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

[ -f disc/VIDEO_TS/VTS_01_0.IFO ] && [ -f disc/VIDEO_TS/VIDEO_TS.VOB ]
