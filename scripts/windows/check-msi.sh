#!/usr/bin/env bash
# Checks the Windows installer as an IT department and a technician would use it, in a fresh Wine
# prefix under a Chinese locale (code page 936):
#   1. an older version (the same files as version 0.9.0) is installed with msiexec /i ... /qn, and
#      the technician's files are put into its working folder;
#   2. the installer of this version replaces it in place: one version registered, the working
#      folder untouched;
#   3. the Start-menu shortcuts start the dialog, the station window and a Command Prompt in the
#      working folder; the dialog and the station window, each started from its shortcut's target
#      in the shortcut's folder, show their login window;
#   4. the installed ulvek-upgrade.exe, started in the working folder, upgrades a simulated
#      dispenser (on the Linux side, 127.0.0.1) with the deploy.ini of the working folder and the
#      unpacker installed beside the programs, and writes the service history there; then the
#      station window upgrades a station of two simulated dispensers in each language, driven
#      through its buttons by ulvek-station-snapshots.exe of the Windows build, put beside the
#      installed programs for that run only;
#   5. msiexec /x removes the programs and the shortcuts and leaves the working folder with the
#      technician's settings, packages and history.
#
#   scripts/windows/check-msi.sh [MSI [BUILD_DIR]]
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${2:-$repo/build/windows-cross}")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
msi="$(realpath "${1:-$repo/dist/ulvek-ftp-tool-$version-x64.msi}")"
python=/usr/bin/python3
scratch="$(mktemp -d)"
simulator=""
station_simulators=()
prefix="$scratch/prefix"
cleanup() {
  if [ -n "$simulator" ]; then kill "$simulator" 2>/dev/null || true; fi
  for pid in "${station_simulators[@]}"; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export ULVEK_WINEPREFIX="$prefix" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
run() { "$repo/scripts/windows/wine-run.sh" "$@"; }
# Windows names of Linux files (drive Z:), and the Linux names of the prefix's drive C:. (winepath
# would start a Wine server of its own, which may end just as the next program starts.)
windows_name() { local name="${1//\//\\}"; echo "Z:$name"; }
linux_name() {
  local name="${1//\\//}"
  case "${name,,}" in c:/*) echo "$prefix/drive_c/${name:3}" ;; *) echo "$name" ;; esac
}
say() { echo "check-msi: $*"; }
fail() {
  echo "check-msi: $*" >&2
  exit 1
}
programs="$prefix/drive_c/Program Files/Ulvek FTP Tool"
work="$prefix/drive_c/UlvekFtpTool"

# The versions of the tool the prefix has registered, one "<name> <version>" line each.
registered() {
  run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '
      /^HKEY/ { name = ""; version = "" }
      $1 == "DisplayName" { $1 = ""; $2 = ""; name = substr($0, 3) }
      $1 == "DisplayVersion" { version = $3 }
      name == "Ulvek FTP Tool" && version != "" { print name " " version; name = "" }'
}

# 1. An older version, and the technician's files in its working folder.
mkdir "$scratch/files"
msiextract -C "$scratch/files" "$msi" >/dev/null
files="$(find "$scratch/files" -name ulvek-ftp-tool.exe -printf '%h\n' | head -n 1)"
[ -n "$files" ] || fail "the installer holds no ulvek-ftp-tool.exe"
bash "$repo/scripts/windows/make-msi.sh" "$files" 0.9.0 "$scratch/older.msi" >/dev/null
run msiexec /i "$(windows_name "$scratch/older.msi")" /qn || fail "msiexec /i of 0.9.0 failed"
[ "$(registered)" = "Ulvek FTP Tool 0.9.0" ] || fail "0.9.0 is not registered: $(registered)"
[ -d "$work/download" ] || fail "no working folder with download\\ after installing"
cp "$programs/deploy.example.ini" "$work/deploy.ini"
"$python" "$repo/scripts/make_demo_package.py" --deploy "$work/deploy.ini" --out "$work/download" \
  demo-fw-2.1.zip >/dev/null
say "0.9.0 installed; deploy.ini and a package put into C:\\UlvekFtpTool"

# 2. This version over it.
run msiexec /i "$(windows_name "$msi")" /qn || fail "msiexec /i of $version failed"
[ "$(registered)" = "Ulvek FTP Tool $version" ] || fail "not only $version registered: $(registered)"
[ -f "$work/deploy.ini" ] && [ -f "$work/download/demo-fw-2.1.zip" ] ||
  fail "the upgrade took the technician's files away"
for file in ulvek-ftp-tool.exe ulvek-station.exe ulvek-upgrade.exe ulvek-hash-password.exe rar.bat 7z/7z.exe \
  THIRD-PARTY-NOTICES.txt Qt-relinking.txt README-windows.txt deploy.example.ini; do
  [ -f "$programs/$file" ] || fail "$file is not installed"
done
say "$version replaced 0.9.0 in place"

# 3. The shortcuts, as the shell reads them.
menu="$(find "$prefix/drive_c" -type d -path '*Start Menu/Programs/Ulvek FTP Tool' | head -n 1)"
[ -n "$menu" ] || fail "no Start-menu folder"
shortcut() { run "$build/read-shortcut.exe" "$(windows_name "$menu/$1.lnk")" | tr -d '\r'; }
prompt="$(shortcut "Ulvek FTP Tool Command Prompt")"
# A program's shortcut: it must start PROGRAM of the installed ones in the working folder. Sets
# `target` and `folder` to what it starts, and where.
program_shortcut() {  # program_shortcut NAME PROGRAM WHAT
  local lines
  lines="$(shortcut "$1")"
  target="$(sed -n 's/^target=//p' <<<"$lines")"
  folder="$(sed -n 's/^folder=//p' <<<"$lines")"
  [ "${target,,}" = "c:\\program files\\ulvek ftp tool\\$2" ] || fail "$3's shortcut starts $target"
  [ "${folder,,}" = 'c:\ulvekftptool\' ] || [ "${folder,,}" = 'c:\ulvekftptool' ] ||
    fail "$3's shortcut starts in $folder"
}
program_shortcut "Ulvek FTP Tool Station" ulvek-station.exe "the station window"
station_target="$target" station_folder="$folder"
program_shortcut "Ulvek FTP Tool" ulvek-ftp-tool.exe "the dialog"
grep -qi '^target=.*\\cmd.exe$' <<<"$prompt" || fail "the Command Prompt shortcut starts: $prompt"
grep -qi '^arguments=/k "PATH c:\\program files\\ulvek ftp tool\\;%PATH%"$' <<<"$prompt" ||
  fail "the Command Prompt shortcut's arguments: $prompt"
grep -qi '^folder=c:\\ulvekftptool\\\?$' <<<"$prompt" || fail "the Command Prompt starts in: $prompt"
say "the shortcuts start the dialog, the station window and a Command Prompt in C:\\UlvekFtpTool"

# The dialog and the station window from their shortcuts, in English, each on a display of its
# own: the login window must come up. The Wine session so far has no display; a program with
# windows needs one started on the display.
printf '[Language]\r\nLanguageType=1\r\n' >"$work/conn.ini"
shows_login() {  # shows_login TARGET FOLDER
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  cat >"$scratch/login.sh" <<LOGIN
set -u
cd "$(linux_name "$2")"
"$repo/scripts/windows/wine-run.sh" "$1" &
status=0
"$repo/scripts/windows/wine-run.sh" "$build/find-window.exe" "Login to Ulvek FTP TOOL ZaridarEvevizu" 60 \
  || status=\$?
WINEPREFIX="$prefix" wineserver -k
exit \$status
LOGIN
  xvfb-run -a -s "-screen 0 1366x768x24" bash "$scratch/login.sh" >"$scratch/login.log" 2>&1 ||
    { cat "$scratch/login.log" >&2; return 1; }
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
}
shows_login "$target" "$folder" || fail "the dialog from the shortcut showed no login window"
say "the dialog, started from its shortcut, shows its login window"
shows_login "$station_target" "$station_folder" ||
  fail "the station window from the shortcut showed no login window"
say "the station window, started from its shortcut, shows its login window"

# 4. A whole upgrade with the installed command line, in the working folder.
: >"$scratch/simulator.out"
"$python" "$repo/tools/dispenser_sim.py" --port 0 --root "$scratch/dispenser" --type 2 \
  --reply-delay 1 --deploy "$work/deploy.ini" --quiet >"$scratch/simulator.out" \
  2>"$scratch/simulator.log" &
simulator=$!
port=""
for _ in $(seq 150); do
  port=$(awk '$1 == "LISTENING" && $2 == "127.0.0.1" { print $3; exit }' "$scratch/simulator.out")
  [ -n "$port" ] && break
  kill -0 "$simulator" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$scratch/simulator.log" >&2; fail "the simulated dispenser did not start"; }
user="$(awk -F= '/^user=/ { print $2; exit }' "$work/deploy.ini" | tr -d '\r')"
password="$(awk -F= '/^operator_password=/ { print $2; exit }' "$work/deploy.ini" | tr -d '\r')"
status=0
printf '%s\n' "$password" | (cd "$work" && run 'C:\Program Files\Ulvek FTP Tool\ulvek-upgrade.exe' \
  --user "$user" --password-stdin --language en --type 2 --package demo-fw-2.1.zip \
  "127.0.0.1:$port") >"$scratch/upgrade.log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  cat "$scratch/upgrade.log" >&2
  fail "the installed ulvek-upgrade.exe ended with status $status"
fi
[ -s "$work/service-history.db" ] || fail "no service history in the working folder"
say "the installed ulvek-upgrade.exe upgraded a simulated dispenser from C:\\UlvekFtpTool"
kill "$simulator" 2>/dev/null || true
wait "$simulator" 2>/dev/null || true
simulator=""

# The station window, installed, upgrades a station of two in each language: the driver runs beside
# the installed programs (their Qt, unpacker and all) in the working folder, on a display of its
# own, and goes again before the uninstall.
ports=()
for name in zh-1 zh-2 en-1 en-2; do
  : >"$scratch/station-$name.out"
  "$python" "$repo/tools/dispenser_sim.py" --port 0 --root "$scratch/station-$name" --type 2 \
    --reply-delay 1 --deploy "$work/deploy.ini" --quiet >"$scratch/station-$name.out" \
    2>"$scratch/station-$name.log" &
  station_simulators+=($!)
  port=""
  for _ in $(seq 150); do
    port=$(awk '$1 == "LISTENING" && $2 == "127.0.0.1" { print $3; exit }' "$scratch/station-$name.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$scratch/station-$name.log" >&2; fail "a simulated dispenser did not start"; }
  ports+=("$port")
done
cp "$build/ulvek-station-snapshots.exe" "$programs/"
WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
cat >"$scratch/station.sh" <<STATION
set -u
cd "$work"
status=0
"$repo/scripts/windows/wine-run.sh" 'C:\Program Files\Ulvek FTP Tool\ulvek-station-snapshots.exe' \
  'C:\UlvekFtpTool\deploy.ini' "$(windows_name "$scratch/pictures")" ${ports[*]} || status=\$?
WINEPREFIX="$prefix" wineserver -k
exit \$status
STATION
status=0
xvfb-run -a -s "-screen 0 1366x768x24" bash "$scratch/station.sh" >"$scratch/station.log" 2>&1 ||
  status=$?
WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
rm -f "$programs/ulvek-station-snapshots.exe"
if [ "$status" != 0 ]; then
  cat "$scratch/station.log" >&2
  fail "the installed station window did not upgrade its station of two (status $status)"
fi
for pid in "${station_simulators[@]}"; do kill "$pid" 2>/dev/null || true; done
station_simulators=()
say "the installed station window upgraded a station of two in each language:"
grep -a ' row ' "$scratch/station.log" | tr -d '\r' | sed 's/^/             /'

# 5. Uninstall: the programs and shortcuts go, the technician's files stay.
run msiexec /x "$(windows_name "$msi")" /qn || fail "msiexec /x failed"
[ -z "$(registered)" ] || fail "still registered after msiexec /x: $(registered)"
[ ! -e "$programs" ] || fail "$(find "$programs" | head -n 5) left under Program Files"
[ ! -e "$menu" ] || fail "the Start-menu folder is left"
for file in conn.ini deploy.ini service-history.db download/demo-fw-2.1.zip; do
  [ -e "$work/$file" ] || fail "the uninstall took $file away"
done
say "msiexec /x removed the programs and shortcuts; C:\\UlvekFtpTool keeps: $(ls -A "$work" | xargs)"
