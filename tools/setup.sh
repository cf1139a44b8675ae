#!/usr/bin/env bash
# Installs what the build and the tests need (Debian, as root), once; later calls are quick.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The IPA fonts give Wine's Japanese interface font Latin letters and digits too (the fallback
# font alone draws them as boxes).
pkgs=(cmake ninja-build g++ g++-mingw-w64-i686-posix mingw-w64-i686-dev googletest
      wine wine64 wine32:i386 xvfb xauth x11-apps ffmpeg mediainfo twolame lame imagemagick
      locales python3 valgrind clang libclang-rt-14-dev fonts-ipafont-gothic fonts-ipafont-mincho dvdauthor
      pulseaudio pulseaudio-utils libpulse0:i386)
for p in "${pkgs[@]}"; do have_pkg "$p" || need+=("$p"); done

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Wine takes its ANSI code page from the locale: Japanese texts need code page 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
