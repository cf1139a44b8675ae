# Sourced by run.sh and test.sh: the Wine prefix of the build tree, a persistent wineserver,
# and a display. Call qv_wine_start once and qv_wine_stop on exit.
QV_ROOT=${QV_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=$QV_ROOT/build/win/wineprefix
export WINEARCH=win32
export WINEDEBUG=-all
# No debugger on a crash: a crashed test program ends at once instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export LANG=ja_JP.UTF-8

QV_XVFB_PID=
QV_PULSE_PID=
# Sound without a sound card: a PulseAudio daemon of this build tree with a null sink, whose
# monitor source records what Wine's waveOut plays (parec -d qv_null.monitor).
export PULSE_RUNTIME_PATH=$QV_ROOT/build/win/pulse
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native

qv_pulse_start() {
  command -v pulseaudio >/dev/null 2>&1 || return 0
  pactl info >/dev/null 2>&1 && return 0  # one runs already
  mkdir -p "$PULSE_RUNTIME_PATH"
  rm -f "$PULSE_RUNTIME_PATH/native"
  HOME=$PULSE_RUNTIME_PATH pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=file:"$PULSE_RUNTIME_PATH/log" \
    -L "module-null-sink sink_name=qv_null rate=48000 channels=2" \
    -L "module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
    </dev/null >/dev/null 2>&1 &
  QV_PULSE_PID=$!
  local i
  for i in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink qv_null >/dev/null 2>&1 || true
}

# Starts an Xvfb server on the first free display: QV_NEW_DISPLAY and QV_NEW_XVFB_PID.
qv_xvfb_start() {
  local n i
  # One starter at a time on this machine (other build trees too): a number is free until its
  # server has written its lock, so two starters would otherwise take the same one.
  exec {QV_XVFB_LOCK}>/tmp/.qv-xvfb-start.lock
  flock "$QV_XVFB_LOCK"
  for n in $(seq 90 399); do
    # A display whose server still runs is taken; a dead server's socket and lock are removed.
    if [ -e /tmp/.X$n-lock ] && kill -0 "$(tr -d ' ' < /tmp/.X$n-lock 2>/dev/null)" 2>/dev/null; then
      continue
    fi
    rm -f /tmp/.X$n-lock /tmp/.X11-unix/X$n
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 {QV_XVFB_LOCK}>&- &
    QV_NEW_XVFB_PID=$!
    QV_NEW_DISPLAY=":$n"
    for i in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    # A server of an older starter may have taken the same number at the same moment.
    if kill -0 $QV_NEW_XVFB_PID 2>/dev/null; then
      exec {QV_XVFB_LOCK}>&-
      return 0
    fi
  done
  exec {QV_XVFB_LOCK}>&-
  return 1
}

qv_wine_start() {
  mkdir -p "$WINEPREFIX"
  qv_pulse_start
  if [ -z "${DISPLAY:-}" ]; then
    qv_xvfb_start
    QV_XVFB_PID=$QV_NEW_XVFB_PID
    export DISPLAY=$QV_NEW_DISPLAY
  fi
  # A persistent server, and the prefix booted with no pipes of ours: the services Wine
  # starts would otherwise hold the test runner's output open.
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # Unmanaged windows: with no window manager on Xvfb, Wine otherwise waits about 2 s for
  # every managed window it destroys.
  if [ ! -f "$WINEPREFIX/.qv-unmanaged" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 &&
      touch "$WINEPREFIX/.qv-unmanaged"
  fi
}

qv_wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "$QV_XVFB_PID" ]; then kill "$QV_XVFB_PID" 2>/dev/null || true; fi
  if [ -n "$QV_PULSE_PID" ]; then kill "$QV_PULSE_PID" 2>/dev/null || true; fi
}

# Shards for ctest: N more Wine prefixes (build/win/shards/pK), each with its own wineserver,
# display and sound server, so that tests in different shards share no window, named object,
# registry key or sound sink. tools/wine-run picks a test's shard from the "prefix" resource
# ctest gives it (test.sh writes the resource file); each shard runs one test at a time.
QV_SHARD_PIDS=()
qv_wine_shards_start() {
  local count=$1 k dir boots=()
  for k in $(seq 1 "$count"); do
    dir=$QV_ROOT/build/win/shards/p$k
    mkdir -p "$dir/prefix" "$dir/pulse"
    qv_xvfb_start || return 1
    QV_SHARD_PIDS+=("$QV_NEW_XVFB_PID")
    cat > "$dir/env.sh" <<ENV
export WINEPREFIX=$dir/prefix
export DISPLAY=$QV_NEW_DISPLAY
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_SERVER=unix:$dir/pulse/native
ENV
    (
      . "$dir/env.sh"
      qv_pulse_start
      wineserver -p </dev/null >/dev/null 2>&1 || true
      wine cmd /c exit </dev/null >/dev/null 2>&1 || true
      if [ ! -f "$WINEPREFIX/.qv-unmanaged" ]; then
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 &&
          touch "$WINEPREFIX/.qv-unmanaged"
      fi
      [ -n "$QV_PULSE_PID" ] && echo "$QV_PULSE_PID" > "$dir/pulse.pid"
    ) &
    boots+=($!)
  done
  wait "${boots[@]}"
  for k in $(seq 1 "$count"); do
    dir=$QV_ROOT/build/win/shards/p$k
    [ -f "$dir/pulse.pid" ] && QV_SHARD_PIDS+=("$(cat "$dir/pulse.pid")") && rm -f "$dir/pulse.pid"
  done
  return 0
}

qv_wine_shards_stop() {
  local dir
  for dir in "$QV_ROOT"/build/win/shards/p*; do
    [ -f "$dir/env.sh" ] || continue
    (. "$dir/env.sh"; wineserver -k </dev/null >/dev/null 2>&1 || true)
    rm -f "$dir/env.sh"
  done
  if [ ${#QV_SHARD_PIDS[@]} -gt 0 ]; then kill "${QV_SHARD_PIDS[@]}" 2>/dev/null || true; fi
  QV_SHARD_PIDS=()
}
