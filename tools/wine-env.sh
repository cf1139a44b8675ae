# Sourced by run.sh and test.sh: the Wine prefix of the build tree, a persistent wineserver,
# and a display. Call qv_wine_start once and qv_wine_stop on exit.
QV_ROOT=${QV_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=$QV_ROOT/build/win/wineprefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8

QV_XVFB_PID=

qv_wine_start() {
  mkdir -p "$WINEPREFIX"
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 599); do
      [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      QV_XVFB_PID=$!
      export DISPLAY=":$n"
      local i
      for i in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
      break
    done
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
}
