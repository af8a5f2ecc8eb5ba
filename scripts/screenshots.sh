#!/usr/bin/env bash
# Renders the dialogs in both languages to docs/screenshots/*.png: the login and main dialogs as
# they open, and a whole upgrade of a simulated dispenser (on 127.0.0.1) through the dialog's
# buttons, with the box that ends sending the version, the status area while a reply is awaited and
# the dialog after the finished upgrade. Then the station window in both languages as it opens
# (its station and history tabs), and in each language a station of two simulated dispensers
# upgraded through its buttons: the rows while they wait, after the run, and the history tab with
# what the run wrote (station_*.png); the run fails unless both dispensers are upgraded.
# Builds nothing: expects a build folder (default build/default) holding ulvek-dialog-snapshots and
# ulvek-station-snapshots.
#
#   scripts/screenshots.sh [build folder]
#   scripts/screenshots.sh --windows [ZIP [BUILD_DIR]]
#       the same under Wine, into docs/screenshots/windows/: the Windows zip (default
#       dist/ulvek-ftp-tool-win64.zip) unzipped into an empty folder with ulvek-dialog-snapshots.exe
#       and ulvek-station-snapshots.exe of the Windows build (default build/windows-cross) beside it, in a fresh Wine prefix under
#       a Chinese locale (code page 936, as on a Chinese Windows); the upgrades unpack with the
#       zip's own rar.bat and 7z\7z.exe. Then the main dialog in each language as it opens on a
#       laptop's screen, 1366 x 768 at 120 DPI (125 %), in a Wine desktop of that size that draws
#       the window's frame (laptop_zh.png, laptop_en.png); the run fails when the window or a
#       control of it is not wholly on that screen.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

work="$(mktemp -d)"
xvfb_pid=""
simulators=()
cleanup() {
  if [ "$windows" = 1 ]; then
    for prefix in "$work/prefix" "$work/laptop-prefix"; do
      WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    done
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  for pid in "${simulators[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$windows" = 1 ]; then
  zip="$(realpath "${1:-$repo/dist/ulvek-ftp-tool-win64.zip}")"
  build="$(realpath "${2:-$repo/build/windows-cross}")"
  output="${ULVEK_SCREENSHOTS_DIR:-$repo/docs/screenshots/windows}"
  for needed in "$zip" "$build/ulvek-dialog-snapshots.exe" "$build/ulvek-station-snapshots.exe" \
    "$build/deploy.ini"; do
    if [ ! -f "$needed" ]; then
      echo "screenshots: $needed not found; build first (make windows)" >&2
      exit 1
    fi
  done
  tool="$work/tool"
  mkdir -p "$tool"
  (cd "$tool" && unzip -q "$zip")
  cp "$build/ulvek-dialog-snapshots.exe" "$build/ulvek-station-snapshots.exe" "$tool/"
  export ULVEK_WINEPREFIX="$work/prefix" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
  program=("$repo/scripts/windows/wine-run.sh" "$tool/ulvek-dialog-snapshots.exe")
  station_program=("$repo/scripts/windows/wine-run.sh" "$tool/ulvek-station-snapshots.exe")
  deploy="$build/deploy.ini"
  platform=windows
else
  build="$(cd "${1:-$repo/build/default}" && pwd)"
  output="${ULVEK_SCREENSHOTS_DIR:-$repo/docs/screenshots}"
  for needed in ulvek-dialog-snapshots ulvek-station-snapshots; do
    if [ ! -x "$build/$needed" ]; then
      echo "screenshots: $build/$needed not found; build first (make screenshots, or target documentation_programs)" >&2
      exit 1
    fi
  done
  program=("$build/ulvek-dialog-snapshots")
  station_program=("$build/ulvek-station-snapshots")
  deploy="$build/deploy.ini"
  platform=xcb
fi

# A few package names, so that the version list shows what it is for.
mkdir -p "$work/download"
for name in fw-2.0.zip fw-2.1.zip "GEN2 late.zip"; do : >"$work/download/$name"; done

# A private display: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

mkdir -p "$output"
(cd "$work" && DISPLAY=":$display" QT_QPA_PLATFORM=$platform "${program[@]}" "$deploy" "$output")

# The upgrades: a folder of their own with a demo package and the unpacker, and a fresh simulated
# dispenser (type 2) per language.
python=/usr/bin/python3
upgrade="$work/upgrade"
mkdir -p "$upgrade/download"
"$python" "$repo/scripts/make_demo_package.py" --deploy "$deploy" --out "$upgrade/download" \
  demo-fw-2.1.zip >/dev/null
if [ "$windows" = 1 ]; then
  cp "$tool/rar.bat" "$upgrade/"
  cp -R "$tool/7z" "$upgrade/"
else
  cp "$repo/examples/rar.sh" "$upgrade/"
  cp -R "$repo/examples/7z" "$upgrade/"
fi
# A fresh simulated dispenser (type 2) named NAME; its port is added to `ports`.
ports=()
start_simulator() {
  local name="$1" port=""
  : >"$work/sim-$name.out"  # the simulator's own redirection may come after the first look
  "$python" "$repo/tools/dispenser_sim.py" --port 0 --root "$work/dispenser-$name" --type 2 \
    --reply-delay 2 --deploy "$deploy" >"$work/sim-$name.out" 2>"$work/sim-$name.log" &
  simulators+=($!)
  for _ in $(seq 150); do
    port=$(awk '$1 == "LISTENING" && $2 == "127.0.0.1" { print $3; exit }' "$work/sim-$name.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "screenshots: the simulated dispenser did not start:" >&2
    cat "$work/sim-$name.log" >&2
    exit 1
  fi
  ports+=("$port")
}
for language in zh en; do start_simulator "$language"; done
(cd "$upgrade" && DISPLAY=":$display" QT_QPA_PLATFORM=$platform "${program[@]}" "$deploy" "$output" \
  "${ports[0]}" "${ports[1]}")

# The station window as it opens, then a station of two per language through its buttons, in the
# folder of the dialog's upgrades (its history tab lists those too).
(cd "$work" && DISPLAY=":$display" QT_QPA_PLATFORM=$platform "${station_program[@]}" "$deploy" \
  "$output")
ports=()
for name in station-zh-1 station-zh-2 station-en-1 station-en-2; do start_simulator "$name"; done
(cd "$upgrade" && DISPLAY=":$display" QT_QPA_PLATFORM=$platform "${station_program[@]}" "$deploy" \
  "$output" "${ports[@]}")

if [ "$windows" = 1 ]; then
  # A laptop's screen: Wine's own desktop of 1366 x 768 (it draws title bars and borders as
  # Windows does) at 120 DPI, in a prefix of its own; the settings take effect with a new server.
  export ULVEK_WINEPREFIX="$work/laptop-prefix"
  cat >"$work/laptop.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1366x768"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000078

[HKEY_CURRENT_CONFIG\Software\Fonts]
"LogPixels"=dword:00000078
REG
  "$repo/scripts/windows/wine-run.sh" regedit /S "Z:${work//\//\\}\\laptop.reg" </dev/null
  WINEPREFIX="$ULVEK_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$ULVEK_WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
  mkdir -p "$work/laptop"
  (cd "$work" && DISPLAY=":$display" "${program[@]}" "$deploy" "$work/laptop" --screen)
  for language in zh en; do
    mv "$work/laptop/screen_$language.png" "$output/laptop_$language.png"
  done
  WINEPREFIX="$ULVEK_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
fi
