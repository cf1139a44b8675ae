#!/usr/bin/env bash
# Makes small MPEG fixtures with ffmpeg and ffprobe's view of them into $1.
# Usage: make_fixtures.sh OUTDIR [NAME...]   (no names: all fixtures)
set -euo pipefail
out=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
ff="ffmpeg -nostdin -hide_banner -loglevel error -y"
vsrc="-f lavfi -i testsrc=size=160x120:rate=25:duration=4"
asrc="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4"
v2="-c:v mpeg2video -g 12 -b:v 400k"

make() {
  case $1 in
    ps_mpeg1.mpg)  $ff $vsrc -f lavfi -i sine=sample_rate=44100:duration=4 \
                     -c:v mpeg1video -g 12 -b:v 300k -c:a mp2 -b:a 128k -f mpeg "$1" ;;
    ps_mp2.mpg)    $ff $vsrc $asrc $v2 -c:a mp2 -b:a 192k -f vob "$1" ;;
    ps_ac3.vob)    $ff $vsrc $asrc $v2 -c:a ac3 -b:a 192k -f vob "$1" ;;
    ps_lpcm.vob)   # LPCM overruns the DVD audio buffer model; the muxer warns and goes on
                   $ff -loglevel fatal $vsrc $asrc $v2 -c:a pcm_s16be -ac 2 -f vob "$1" ;;
    ps_video.mpg)  $ff $vsrc $v2 -an -f vob "$1" ;;
    ps_audio.mpg)  $ff $asrc -c:a mp2 -f vob "$1" ;;
    es.m2v)        $ff $vsrc $v2 -f mpeg2video "$1" ;;
    es_tff.m2v)    $ff $vsrc $v2 -flags +ildct+ilme -top 1 -aspect 16:9 -f mpeg2video "$1" ;;
    es_wrap.m2v)   $ff $vsrc $v2 -timecode 23:59:58:00 -f mpeg2video "$1" ;;
    es_2997.m2v)   $ff -f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=3 $v2 -f mpeg2video "$1" ;;
    es_30.m2v)     $ff -f lavfi -i testsrc=size=160x120:rate=30:duration=2 $v2 -f mpeg2video "$1" ;;
    es.m1v)        $ff $vsrc -c:v mpeg1video -g 12 -b:v 300k -f mpeg1video "$1" ;;
    es.mp2)        $ff $asrc -c:a mp2 -b:a 128k -f mp2 "$1" ;;
    es_lsf.mp2)    $ff -f lavfi -i sine=sample_rate=22050:duration=2 -c:a mp2 -b:a 64k -f mp2 "$1" ;;
    es.ac3)        $ff $asrc -c:a ac3 -b:a 192k -f ac3 "$1" ;;
    es_51.ac3)     $ff -f lavfi -i sine=sample_rate=48000:duration=2 -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" \
                     -c:a ac3 -b:a 384k -f ac3 "$1" ;;
    vcd.mpg)       $ff $vsrc -f lavfi -i sine=sample_rate=44100:duration=4 \
                     -c:v mpeg1video -g 12 -b:v 300k -c:a mp2 -b:a 128k -f vcd -packetsize 2324 "$1" ;;
    vcd.dat)       make vcd.mpg; python3 "$here/cdxa_wrap.py" vcd.mpg "$1" 3 2 ;;
    vcd_short.dat) make vcd.mpg; python3 "$here/cdxa_wrap.py" vcd.mpg "$1" 1 0 --short-last-block ;;
    ps_long.mpg)   # 12 s at 4 Mbit/s: more than the splitter's ring holds
                   $ff -f lavfi -i testsrc=size=352x288:rate=25:duration=12 \
                     -f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 \
                     -c:v mpeg2video -g 12 -b:v 4M -minrate 4M -maxrate 4M -bufsize 1835008 \
                     -c:a mp2 -b:a 192k -f vob "$1" ;;
    ps_one_gop.mpg) $ff $vsrc $asrc -c:v mpeg2video -g 1000 -b:v 400k -c:a mp2 -b:a 192k -f vob "$1" ;;
    ps_gop300.mpg) # 300-picture groups at a constant 9 Mbit/s: each group far longer than 2 MiB
                   $ff -f lavfi -i testsrc=size=352x288:rate=25:duration=13 $asrc \
                     -c:v mpeg2video -g 300 -b:v 9M -minrate 9M -maxrate 9M -bufsize 1835008 \
                     -c:a mp2 -b:a 192k -f vob "$1" ;;
    ps_zeros.mpg)  make ps_mp2.mpg; { cat ps_mp2.mpg; head -c 2500000 /dev/zero; } > "$1" ;;
    ps_head.mpg)   # the head of a recording: one group of pictures, no second time code
                   make ps_mp2.mpg; head -c 16000 ps_mp2.mpg > "$1" ;;
    ps_r23976.mpg|ps_r30.mpg|ps_r50.mpg|ps_r5994.mpg)
                   case $1 in ps_r23976.mpg) r=24000/1001 ;; ps_r30.mpg) r=30 ;;
                              ps_r50.mpg) r=50 ;; *) r=60000/1001 ;; esac
                   $ff -f lavfi -i testsrc=size=160x120:rate=$r:duration=3 $asrc $v2 \
                     -c:a mp2 -b:a 192k -f vob "$1" ;;
    ps_low.mpg)    # layer II at 32 kbit/s in small packets beside the video
                   $ff $vsrc -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 1 $v2 \
                     -c:a mp2 -b:a 32k -f vob "$1" ;;
    es_lsf25.mp3)  # MPEG-2.5 layer III at 8 kHz
                   $ff -f lavfi -i sine=sample_rate=8000:duration=2 -c:a libmp3lame -b:a 16k -f mp3 "$1" ;;
    es_low.mp2)    # layer II at 32 kbit/s: many frames to a staging buffer
                   $ff -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 1 \
                     -c:a mp2 -b:a 32k -f mp2 "$1" ;;
    *) echo "unknown fixture $1" >&2; return 1 ;;
  esac
}

probe() {  # ffprobe's view: stream fields, frame count, key frames; payloads by ffmpeg
  local f=$1 src=$1
  [ "${f##*.}" = dat ] && src=vcd.mpg
  # codec_type,pts,dts of every packet (90 kHz for program streams)
  ffprobe -v error -show_entries packet=codec_type,pts,dts -of csv=p=0 "$src" > "$f.packets.txt"
  if ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$src" | grep -q .; then
    ffprobe -v error -select_streams v:0 -count_frames -show_entries \
      stream=codec_name,width,height,bit_rate,r_frame_rate,profile,level,field_order,sample_aspect_ratio,nb_read_frames \
      -of default=nw=1 "$src" > "$f.video.txt"
    # key_frame,pts,pkt_pos per frame in decoding order (side data lines dropped)
    ffprobe -v error -select_streams v:0 -show_frames -show_entries frame=key_frame,pkt_pos,pts \
      -of csv=p=0 "$src" | grep '^[0-9]' | cut -d, -f1-3 > "$f.frames.txt"
    $ff -i "$src" -map 0:v:0 -c copy -f data "$f.video.bin"
  fi
  if ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$src" | grep -q .; then
    ffprobe -v error -select_streams a:0 -show_entries \
      stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 "$src" > "$f.audio.txt"
    # pts,pkt_pos per frame
    ffprobe -v error -select_streams a:0 -show_frames -show_entries frame=pkt_pos,pts \
      -of csv=p=0 "$src" | grep '^[0-9]' | cut -d, -f1-2 > "$f.aframes.txt"
    if grep -q pcm_dvd "$f.audio.txt"; then
      # ffmpeg keeps 3 LPCM header bytes in each packet: compare the decoded samples
      $ff -i "$src" -map 0:a:0 -f s16be "$f.audio.bin"
    else
      $ff -i "$src" -map 0:a:0 -c copy -f data "$f.audio.bin"
    fi
  fi
}

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(ps_mpeg1.mpg ps_mp2.mpg ps_ac3.vob ps_lpcm.vob ps_video.mpg
  ps_audio.mpg es.m2v es_tff.m2v es_wrap.m2v es_30.m2v es.m1v es.mp2 es_lsf.mp2 es.ac3 es_51.ac3
  vcd.dat vcd_short.dat)
for n in "${names[@]}"; do
  [ -s "$n" ] || make "$n"
  # NOPROBE=1: the files alone (fuzz corpus seeds)
  [ -n "${NOPROBE:-}" ] || case $n in es_30.m2v|es_lsf.mp2|es_lsf25.mp3|vcd_short.dat) ;; *) probe "$n" ;; esac
  touch "$n.done"  # last: the fixture and its reports are complete
done
