#!/usr/bin/env bash
# Renders the service report of a station visit for the README: three simulated dispensers of
# mixed types on 127.0.0.1, upgraded from one station file (one of them refuses the upgrade), then
# `ulvek-upgrade report --visit` and a headless Chromium screenshot of the page into
# docs/screenshots/report_<language>.png.
#
#   scripts/report_screenshot.sh [en|zh]
#
# Expects a finished build (make build) and Debian's chromium package.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ULVEK_BUILD_DIR:-$repo/build/default}
work=$build/report-work
deploy=$build/deploy.ini
python=/usr/bin/python3
package=demo-fw-2.1.zip
language=${1:-en}
out=$repo/docs/screenshots/report_$language.png

if ! command -v chromium >/dev/null 2>&1; then
  echo "report_screenshot: needs Debian's chromium (apt-get install chromium)" >&2
  exit 1
fi
if [ ! -x "$build/ulvek-upgrade" ]; then
  echo "report_screenshot: $build/ulvek-upgrade is missing; run 'make build' first" >&2
  exit 1
fi

. "$repo/scripts/ini_value.sh"

rm -rf "$work"
mkdir -p "$work/download"
"$python" "$repo/scripts/make_demo_package.py" --deploy "$deploy" --out "$work/download" "$package"
cp "$repo/examples/rar.sh" "$work/"
cp -R "$repo/examples/7z" "$work/"

simulators=()
stop_simulators() {
  for pid in "${simulators[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${simulators[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_simulators EXIT

# start_simulator NAME TYPE [fault switches...]: prints the port it listens on.
start_simulator() {
  local name=$1 type=$2
  shift 2
  "$python" "$repo/tools/dispenser_sim.py" --port 0 --root "$work/$name" --type "$type" \
    --deploy "$deploy" "$@" >"$work/$name.out" 2>"$work/$name.log" &
  simulators+=($!)
  for _ in $(seq 150); do
    local port
    port=$(awk '$1 == "LISTENING" { print $3; exit }' "$work/$name.out")
    if [ -n "$port" ]; then echo "$port"; return; fi
    sleep 0.1
  done
  echo "report_screenshot: simulator $name did not start" >&2
  exit 1
}

port1=$(start_simulator pump1 0)
port2=$(start_simulator pump2 2)
port3=$(start_simulator pump3 4 --fail-upgrade "flash checksum error")
cat >"$work/north-station.ini" <<INI
; North station, visit of the day
[Pump 1]
address = 127.0.0.1
port = $port1
type = 0

[Pump 2]
address = 127.0.0.1
port = $port2
type = 2

[Pump 3]
address = 127.0.0.1
port = $port3
type = 4
INI

printf '%s\n' "$(ini_value "$deploy" Demo operator_password)" | (cd "$work" && "$build/ulvek-upgrade" \
  --user "$(ini_value "$deploy" Operator user)" --password-stdin --deploy "$deploy" --language "$language" \
  --poll-period 500 --package "$package" --station north-station.ini) || true
(cd "$work" && "$build/ulvek-upgrade" history --language "$language")
(cd "$work" && "$build/ulvek-upgrade" report 1 --visit --language "$language" -o report.html)

chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --window-size=900,1100 \
  --screenshot="$out" "file://$work/report.html" >/dev/null 2>&1
echo "report_screenshot: wrote $out"
