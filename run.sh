#!/usr/bin/env bash
# Builds the suite, shows where its deliverables are, and runs its main job: a scheduled
# recording end to end under Wine with the simulated card.
#   ./run.sh           an item of the recording manager (Grenlo records through the card)
#   ./run.sh --viewer  an item of the scheduler's own engine (Halvor drives the viewer)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
mode=card
case "${1:-}" in
  "") ;;
  --viewer) mode=viewer ;;
  *) echo "usage: $0 [--viewer]" >&2; exit 2 ;;
esac
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" win
# The build keeps the lists (qv_deliverable and qv_stand_in in the CMakeLists files); tests,
# fakes and peer programs are in neither.
echo "Deliverables in $root/build/win/bin:"
sed 's/^/  /' "$root/build/win/deliverables.txt"
echo "Stand-ins for outside components, beside them:"
sed 's/^/  /' "$root/build/win/stand-ins.txt"

fail() { echo "run.sh: FAILED: $*" >&2; exit 1; }

bin=$root/build/win/bin
for f in Halvik.dll Halvor.exe Brakel.dll Yarnel.dll Zorbin.dll; do
  [ -f "$bin/$f" ] || fail "$f is not built in $bin"
done
# The program that adds the item is built with the tests.
add_exe=$root/build/win/tests/halvik_schedule_add.exe
[ -n "$add_exe" ] && [ -f "$add_exe" ] || fail "halvik_schedule_add.exe is not built in $root/build/win"
if [ $mode = card ] && [ ! -f "$bin/Grenlo.exe" ]; then
  fail "the recording manager Grenlo.exe is not built in $bin: a card item's job has nothing to run"
fi
if [ $mode = viewer ] && [ ! -f "$bin/Orvane.exe" ]; then
  fail "the viewer Orvane.exe is not built in $bin: the scheduler's engine has no viewer to drive"
fi

echo
echo "Scheduled recording ($mode item):"
# A prefix of its own, so that the Task Scheduler service and the simulated card's setting
# reach the jobs it runs; removed items and values leave it as it was.
. "$root/tools/wine-env.sh"
export WINEPREFIX=$root/build/win/runprefix
export KOV72_SIMULATOR="boards=1;flags=0x8003001;inputs=8"
out=$root/build/win/run-out
rm -rf "$out"
mkdir -p "$out"
# The run installs the suite in a folder of its own: what the programs write beside themselves
# (the schedule folder, the manager's log) stays out of the build's bin/.
mkdir -p "$out/app"
cp -r "$bin/." "$out/app/"
bin=$out/app
schedule_before=$(ls "$bin/Schedule" 2>/dev/null || true)
cleanup() {
  set +e
  if [ -d "$bin/Schedule" ]; then
    for f in $(ls "$bin/Schedule"); do
      if ! grep -qxF "$f" <<<"$schedule_before"; then
        (cd "$bin" && wine "$add_exe" --delete "$(winepath -w "$bin/Schedule/$f")" </dev/null >/dev/null 2>&1)
        rm -f "$bin/Schedule/$f"
      fi
    done
    rmdir "$bin/Schedule" 2>/dev/null
  fi
  # The prefix is the run's own: everything the suite keeps in its machine keys came from the run.
  wine reg delete 'HKLM\Software\Quorvex' /f </dev/null >/dev/null 2>&1
  wine reg delete "$session_env" /v KOV72_SIMULATOR /f </dev/null >/dev/null 2>&1
  rm -f "$log_unix" 2>/dev/null
  qv_wine_stop
}
log_unix=
session_env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
trap cleanup EXIT
# Started afresh: an earlier server of this prefix may lack the card's setting.
wineserver -k </dev/null >/dev/null 2>&1 || true
qv_wine_start
winpath() { winepath -w "$1" 2>/dev/null; }
bin_w=$(winpath "$bin")
out_w=$(winpath "$out")
reg() { wine reg add "$1" /v "$2" /d "$3" /f </dev/null >/dev/null 2>&1 || fail "could not set $1 $2"; }
reg 'HKLM\Software\Quorvex\KOV7200' Path "$bin_w"
reg 'HKLM\Software\Quorvex\HALYARD' Path "$bin_w"
reg 'HKLM\Software\Quorvex\KOV7200\BRAKEL' ResultPath "$out_w\\"
# The service manager gives services (and so the jobs they start) the environment of the
# registry, not its own: the simulated card's setting goes there for the run.
reg "$session_env" KOV72_SIMULATOR "$KOV72_SIMULATOR"
# Service hosts read it when they start: the prefix is started again with it in place.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
wine net start Schedule </dev/null >/dev/null 2>&1 || true
sleep 2  # the service reads its job folder once it runs
state=$(wine sc query Schedule </dev/null 2>/dev/null || true)
grep -q RUNNING <<<"$state" || fail "the prefix's Task Scheduler service \"Schedule\" did not start"

grenlo_lines=0
[ -f "$bin/GRENLORC.LOG" ] && grenlo_lines=$(wc -l <"$bin/GRENLORC.LOG")
task=0; [ $mode = viewer ] && task=4
channel=13
added=$(cd "$bin" && wine "$add_exe" "$out_w\\item.pra" $task $channel "$out_w\\scheduled.m2p" </dev/null 2>&1 | tr -d '\r') ||
  fail "HALVOR_ScheduleItemAdd did not add the item: $added"
start=$(sed -n 's/^start=//p' <<<"$added")
format=$(sed -n 's/^format=//p' <<<"$added")
job=$(sed -n 's/^job=//p' <<<"$added")
margins=$(sed -n 's/^margins=//p' <<<"$added")
[ -n "$start" ] || fail "no start time from the add: $added"
echo "  item added through HALVOR_ScheduleItemAdd: FormatType $format, TaskType $task, channel $channel, start ${start:9:2}:${start:11:2}, 1 minute"
echo "  its job starts at $job (one prepare minute); start and end margins: ${margins/ / s, } s"

# The job runs a minute early; the recording covers the minute; the result follows.
par=$out/$start.par
due=$(date -d "${start:0:8} ${start:9:2}:${start:11:2}" +%s)
deadline=$((due + 60 + 150))
# While it waits, notes when the output folder's files last grew: the recording's end, should the
# recording's own time stamps be set to the programme's start when it is closed.
grown=; seen=
while [ ! -f "$par" ] && [ "$(date +%s)" -lt $deadline ]; do
  total=$(find "$out" -maxdepth 1 -type f -printf '%s\n' 2>/dev/null | awk '{t += $1} END {print t + 0}')
  if [ "$total" != "$seen" ]; then seen=$total; grown=$(date +%s.%N); fi
  sleep 0.2
done
[ -f "$par" ] || fail "no result file $par by $(date -d @$deadline +%H:%M:%S): the job did not run or did not finish"
kov=$(tr -d '\r' <"$par" | sed -n 's/^KOVCODE=//p' | head -1)

log_unix=$(find "$WINEPREFIX/drive_c" -name HALYARD.log -newer "$out/item.pra" 2>/dev/null | head -1)
recording=$(ls -t "$out"/*.m2p "$out"/*.mpg "$out"/*.mpeg 2>/dev/null | head -1 || true)
echo "  result: $par"
echo "  KOVCODE: ${kov:-<missing>}"
if [ -n "$log_unix" ]; then
  echo "  HALYARD.log:"
  tr -d '\r' <"$log_unix" | iconv -f CP932 -t UTF-8 2>/dev/null | sed 's/^/    /'
else
  echo "  HALYARD.log: no lines written"
fi
if [ -f "$bin/GRENLORC.LOG" ] && [ "$(wc -l <"$bin/GRENLORC.LOG")" -gt "$grenlo_lines" ]; then
  echo "  GRENLORC.LOG (this run):"
  tail -n +$((grenlo_lines + 1)) "$bin/GRENLORC.LOG" | tr -d '\r' | iconv -f CP932 -t UTF-8 2>/dev/null | sed 's/^/    /'
else
  echo "  GRENLORC.LOG: no lines written"
fi
[ "$kov" = 0 ] || fail "the recording ended with KOVCODE ${kov:-<missing>}"
[ -n "$recording" ] || fail "KOVCODE 0 but no recording in $out"
echo "  recording: $recording"
summary=$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate:format=duration,size \
  -of compact=p=0 "$recording") || fail "ffprobe cannot read $recording"
grep -v '^$' <<<"$summary" | sed 's/|$//; s/^/    /'

# What the file covers: it was last written when the recording stopped, and holds its length. A
# file whose time stamp lies well before the last growth seen had its times set to the start.
length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$recording" | tr -d '\r')
[ -n "$length" ] && [ "$length" != N/A ] || fail "ffprobe gives no length for $recording"
last=$(date -r "$recording" +%s.%N)
if [ -n "$grown" ] && awk -v m="$last" -v g="$grown" 'BEGIN { exit !(m < g - 2) }'; then
  echo "  the recording's time stamp is its start ($(date -d @"${last%.*}" +%H:%M:%S)); its end is when it last grew"
  last=$grown
fi
report=$(awk -v due="$due" -v last="$last" -v len="$length" 'BEGIN {
  first = last - len
  late = first - due; short = (due + 60) - last
  printf "  planned start: %s\n", strftime("%H:%M:%S", due)
  printf "  first recorded time: %s.%03d (%+.2f s)\n", strftime("%H:%M:%S", int(first)), (first - int(first)) * 1000, first - due
  printf "  recorded length: %.2f s, to %s.%03d\n", len, strftime("%H:%M:%S", int(last)), (last - int(last)) * 1000
  missed = (late > 0 ? late : 0) + (short > 0 ? short : 0)
  printf "  missed of the programme: %.2f s\n", missed
  exit missed > 1 ? 1 : 0 }') && covered=1 || covered=0
echo "$report"
[ $covered = 1 ] || fail "the recording misses more than a second of the programme"

still=$out/still.png
ffmpeg -v error -y -ss 5 -i "$recording" -frames:v 1 "$still" </dev/null ||
  ffmpeg -v error -y -i "$recording" -frames:v 1 "$still" </dev/null || fail "no still frame from $recording"
echo "  still frame: $still"
