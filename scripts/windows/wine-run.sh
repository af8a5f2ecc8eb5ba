#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix (ULVEK_WINEPREFIX, by default
# under the user's cache folder), made on first use, with Wine's debug chatter off. The Windows
# build's tests run through it (CMAKE_CROSSCOMPILING_EMULATOR).
set -euo pipefail
# Without address randomization, for this script and every program Wine starts from it. Wine maps
# a page of its own at the fixed address 0x7ffe0000 as each program starts; its loader lies just
# below, and the kernel puts the loader's heap at a random distance after it, up to 1 GiB. About
# one start in two thousand the heap covers that page: the program then ends at once with status 1,
# printing nothing with Wine's debug channels off ("failed to map the shared user data: c0000018"
# with them on). Without randomization the heap follows the loader directly. Where the system
# refuses the setting (some containers), programs start as before.
if read -r persona </proc/self/personality && (((16#$persona & 16#40000) == 0)) &&
  setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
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
  exec 9>&-
fi
# Windows' dialog font. Without it Qt falls back to the first family it finds, on Debian a math
# font whose line height is four times its size, and line edits centre their text out of sight.
# Wine has the font (fonts-wine) but does not offer it until it is in the prefix's font folder;
# the same holds for Marlett, whose symbols are the buttons of the title bars Wine draws.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  if [ -d "$fonts" ] && [ ! -e "$fonts/$font" ] && [ -f "/usr/share/wine/fonts/$font" ]; then
    cp "/usr/share/wine/fonts/$font" "$fonts/" 2>/dev/null || true
  fi
done
# One Wine server for the prefix, kept for two minutes after its last program has ended. Wine's own
# ends with its last program, and a program that starts in that moment fails at once ("wine client
# error: recvmsg: connection reset by peer"); a test run starts dozens, several at a time. A server's
# first program brings up Wine's helper processes (services, devices), which then live as long as
# the server: that program runs here with nothing of the caller's open, or a test runner waiting
# for its output pipes to close would wait for the server too. Starting a server when one runs
# already does nothing (status 2).
exec 8>"$WINEPREFIX.server-lock"
flock 8
server=0
wineserver -p120 </dev/null >/dev/null 2>&1 8>&- || server=$?
if [ "$server" -eq 0 ]; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 8>&- || true
fi
flock -u 8
exec 8>&-
# The dialog fonts of a Chinese Windows. Under a Chinese locale (code page 936) Wine gives
# "MS Shell Dlg" as SimSun, which it does not have: line edits then draw no text at all. Debian's
# Noto Sans CJK SC (fonts-noto-cjk, which Wine finds through fontconfig) stands in for SimSun and
# its relatives, as Wine's own font replacements. Once per prefix; harmless in any other locale.
cjk_marker="$WINEPREFIX/.ulvek-cjk-fonts"
if [ ! -e "$cjk_marker" ]; then
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -e "$cjk_marker" ]; then
    replacements="$(mktemp)"
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n' >"$replacements"
    for family in SimSun NSimSun SimHei "Microsoft YaHei"; do
      printf '"%s"="Noto Sans CJK SC"\r\n' "$family" >>"$replacements"
    done
    # Through the prefix's lasting server, which keeps the values for every later program.
    if wine regedit /S "$(winepath -w "$replacements" 2>/dev/null)" </dev/null >/dev/null 2>&1 9>&-; then
      touch "$cjk_marker"
    fi
    rm -f "$replacements"
  fi
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
