#!/usr/bin/env bash
# A complete upgrade of a simulated dispenser on 127.0.0.1, in a demo working folder that is made
# afresh on every run (build/default/demo-work): a demo package in download/, the unpacker beside
# it, the simulator started on a free loopback port, and ulvek-upgrade driving the whole upgrade.
#
#   scripts/demo.sh          run the upgrade from the command line and print its log
#   scripts/demo.sh --gui    prepare the same folder and open the dialog there instead
#   scripts/demo.sh --windows  the same upgrade with the Windows build's ulvek-upgrade.exe under
#                            Wine (build/windows-cross; the unpacker is rar.bat and 7z\7z.exe from
#                            the Windows library cache); the simulator still runs on Linux
#
# Expects a finished build (make build, or make windows-build for --windows). ULVEK_BUILD_DIR
# picks another build folder; ULVEK_DEMO_LANGUAGE=zh runs the demo in Chinese (English by default).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ULVEK_BUILD_DIR:-$repo/build/default}
work=$build/demo-work
deploy=$build/deploy.ini
python=/usr/bin/python3
package=demo-fw-2.1.zip
language=${ULVEK_DEMO_LANGUAGE:-en}

gui=0
windows=0
case "${1:-}" in
  "") ;;
  --gui) gui=1 ;;
  --windows) windows=1 ;;
  *) echo "usage: $0 [--gui | --windows]" >&2; exit 2 ;;
esac

program=$build/ulvek-upgrade
[ "$gui" = 1 ] && program=$build/ulvek-ftp-tool
run=()
if [ "$windows" = 1 ]; then
  build=${ULVEK_BUILD_DIR:-$repo/build/windows-cross}
  work=$build/demo-work
  deploy=$build/deploy.ini
  program=$build/ulvek-upgrade.exe
  run=("$repo/scripts/windows/wine-run.sh")
  # An unzipped Windows package (it holds the unpacker) is used in place, as a technician would.
  if [ -f "$build/rar.bat" ]; then
    work=$build
  else
    deps=${ULVEK_WIN_DEPS_DIR:-$(bash "$repo/scripts/windows-deps.sh" | tail -n 1)}
  fi
fi
for needed in "$program" "$deploy"; do
  if [ ! -e "$needed" ]; then
    echo "demo: $needed is missing; run 'make build' first" >&2
    exit 1
  fi
done

. "$repo/scripts/ini_value.sh"

if [ "$work" = "$build" ]; then
  rm -rf "$work/download" "$work/dispenser" "$work/conn.ini"
else
  rm -rf "$work"
fi
mkdir -p "$work/download"
"$python" "$repo/scripts/make_demo_package.py" --deploy "$deploy" --out "$work/download" "$package"
if [ "$work" = "$build" ]; then
  : # the package's own unpacker
elif [ "$windows" = 1 ]; then
  cp "$repo/examples/windows/rar.bat" "$work/"
  mkdir -p "$work/7z"
  cp "$deps/7zz.exe" "$work/7z/7z.exe"
else
  cp "$repo/examples/rar.sh" "$work/"
  cp -R "$repo/examples/7z" "$work/"
fi

# The simulated dispenser, on loopback only; it goes when this script ends, however it ends.
# Its output file exists before the first look for the port: the background job's own
# redirection may come later.
: >"$work/simulator.out"
"$python" "$repo/tools/dispenser_sim.py" --port 0 --root "$work/dispenser" --type 2 \
  --reply-delay 1 --deploy "$deploy" >"$work/simulator.out" 2>"$work/simulator.log" &
simulator=$!
stop_simulator() {
  kill "$simulator" 2>/dev/null || true
  wait "$simulator" 2>/dev/null || true
}
trap stop_simulator EXIT

port=
for _ in $(seq 150); do
  port=$(awk '$1 == "LISTENING" && $2 == "127.0.0.1" { print $3; exit }' "$work/simulator.out")
  [ -n "$port" ] && break
  if ! kill -0 "$simulator" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: the simulated dispenser did not start:" >&2
  cat "$work/simulator.log" >&2
  exit 1
fi
echo "demo: simulated dispenser (type 2) listening on 127.0.0.1:$port"

user=$(ini_value "$deploy" Operator user)
password=$(ini_value "$deploy" Demo operator_password)

if [ "$gui" = 1 ]; then
  language_type=0
  [ "$language" = en ] && language_type=1
  printf '[Language]\r\nLanguageType=%s\r\n[Server]\r\nIP=127.0.0.1\r\nport=%s\r\ntype=2\r\n' \
    "$language_type" "$port" >"$work/conn.ini"
  echo "demo: log in with user name \"$user\" and password \"$password\"; then CONNECT, pick"
  echo "      $package, Send Version, ACTIVATE, and watch the log. Close the dialog to end."
  status=0
  (cd "$work" && "$program") || status=$?
  echo "demo: dialog closed (exit status $status)"
  exit "$status"
fi

echo "demo: upgrading it with ulvek-upgrade in $work"
echo
status=0
# printf is a shell builtin: the password reaches the program's standard input and never appears
# in any process's arguments.
printf '%s\n' "$password" | (cd "$work" && "${run[@]}" "$program" --user "$user" --password-stdin \
  --deploy "$deploy" --language "$language" --type 2 --package "$package" \
  "127.0.0.1:$port") || status=$?
echo
echo "demo: ulvek-upgrade exit status $status"
exit "$status"
