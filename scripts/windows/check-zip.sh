#!/usr/bin/env bash
# Checks the Windows zip as a technician would use it: it holds the notices and licences of what
# it ships and a deploy.example.ini with CR LF line ends; unzipped into an empty folder, in a fresh
# Wine prefix under a western locale (code page 1252), with deploy.example.ini copied to
# deploy.ini and a package in download\, it runs a whole upgrade of the simulated dispenser (on
# the Linux side, loopback only) with ulvek-upgrade.exe; and under a Chinese locale (code page
# 936) the dialog program starts on a virtual display (Xvfb) and shows its login window, found by
# its caption (with find-window.exe from the Windows build). Then the dialog itself runs a whole
# upgrade in each language, driven through its buttons by ulvek-dialog-snapshots.exe of the
# Windows build beside the unzipped files, and opens on a 1366 x 768 screen at 120 DPI with every
# control on it; the station window, ulvek-station.exe, shows its login window too, and upgrades a
# station of two simulated dispensers in each language, driven through its buttons by
# ulvek-station-snapshots.exe (scripts/screenshots.sh --windows, pictures kept aside).
#
#   scripts/windows/check-zip.sh [ZIP [BUILD_DIR]]
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
zip="$(realpath "${1:-$repo/dist/ulvek-ftp-tool-win64.zip}")"
build="$(realpath "${2:-$repo/build/windows-cross}")"
scratch="$(mktemp -d)"
cleanup() {
  WINEPREFIX="$scratch/prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir "$scratch/tool"
(cd "$scratch/tool" && unzip -q "$zip")
for file in THIRD-PARTY-NOTICES.txt Qt-relinking.txt README-windows.txt deploy.example.ini; do
  if [ ! -s "$scratch/tool/$file" ]; then
    echo "check-zip: the zip lacks $file" >&2
    exit 1
  fi
done
if grep -q $'[^\r]$' "$scratch/tool/deploy.example.ini"; then
  echo "check-zip: deploy.example.ini has lines without CR LF" >&2
  exit 1
fi
cp "$scratch/tool/deploy.example.ini" "$scratch/tool/deploy.ini"
echo "check-zip: unzipped into $scratch/tool; upgrading from there in a fresh Wine prefix (code page 1252)"
LANG=C.UTF-8 LC_ALL=C.UTF-8 ULVEK_WINEPREFIX="$scratch/prefix" ULVEK_BUILD_DIR="$scratch/tool" \
  bash "$repo/scripts/demo.sh" --windows

# The dialog, in English: its login window must come up. The Wine session the command line ran in
# has no display; the dialog needs a new one that starts on the virtual display.
WINEPREFIX="$scratch/prefix" wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$scratch/prefix" wineserver -w >/dev/null 2>&1 || true
printf '[Language]\r\nLanguageType=1\r\n' >"$scratch/tool/conn.ini"
cat >"$scratch/dialog.sh" <<DIALOG
set -u
cd "$scratch/tool"
export ULVEK_WINEPREFIX="$scratch/prefix" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
"$repo/scripts/windows/wine-run.sh" ./ulvek-ftp-tool.exe &
status=0
"$repo/scripts/windows/wine-run.sh" "$build/find-window.exe" "Login to Ulvek FTP TOOL ZaridarEvevizu" 60 \
  || status=\$?
WINEPREFIX="$scratch/prefix" wineserver -k
exit \$status
DIALOG
if xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/dialog.sh"; then
  echo "check-zip: the dialog program shows its login window"
else
  echo "check-zip: the dialog program's login window did not show" >&2
  exit 1
fi
WINEPREFIX="$scratch/prefix" wineserver -w >/dev/null 2>&1 || true
sed -i 's/ulvek-ftp-tool\.exe/ulvek-station.exe/' "$scratch/dialog.sh"
if xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/dialog.sh"; then
  echo "check-zip: the station window program shows its login window"
else
  echo "check-zip: the station window program's login window did not show" >&2
  exit 1
fi

if ULVEK_SCREENSHOTS_DIR="$scratch/pictures" bash "$repo/scripts/screenshots.sh" --windows "$zip" "$build" \
  >"$scratch/pictures.log" 2>&1; then
  echo "check-zip: the dialog upgraded a simulated dispenser in Chinese and in English, and fits"
  echo "           a 1366 x 768 screen at 120 DPI (sizes in logical pixels):"
  grep -h ' with its frame' "$scratch/pictures.log" | sed 's/^/             /'
  echo "check-zip: the station window upgraded a station of two in each language:"
  grep -ah ' row ' "$scratch/pictures.log" | tr -d '\r' | sed 's/^/             /'
else
  cat "$scratch/pictures.log" >&2
  echo "check-zip: the upgrades of the dialog or the station window under Wine did not finish" >&2
  exit 1
fi
