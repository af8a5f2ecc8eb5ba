#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix (ULVEK_WINEPREFIX, by default
# under the user's cache folder), made on first use, with Wine's debug chatter off. The Windows
# build's tests run through it (CMAKE_CROSSCOMPILING_EMULATOR).
set -euo pipefail
export WINEPREFIX="${ULVEK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ulvek/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# No dialogs from Wine itself (Mono or Gecko installers, crash windows) on a machine without a user.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Two first runs at once would both build the prefix: one waits for the other.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
  fi
  flock -u 9
fi
# Windows' dialog font. Without it Qt falls back to the first family it finds, on Debian a math
# font whose line height is four times its size, and line edits centre their text out of sight.
# Wine has the font (fonts-wine) but does not offer it until it is in the prefix's font folder.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d "$fonts" ] && [ ! -e "$fonts/tahoma.ttf" ] && [ -f /usr/share/wine/fonts/tahoma.ttf ]; then
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/" 2>/dev/null || true
fi
exec wine "$@"
