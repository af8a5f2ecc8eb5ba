#!/usr/bin/env bash
# Renders the login and main dialogs in both languages to docs/screenshots/*.png.
# Builds nothing: expects a build folder (default build/default) holding ulvek-dialog-snapshots.
#
#   scripts/screenshots.sh [build folder]
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build/default}" && pwd)"
program="$build/ulvek-dialog-snapshots"
output="$repo/docs/screenshots"

if [ ! -x "$program" ]; then
  echo "screenshots: $program not found; build first (make build)" >&2
  exit 1
fi

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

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
(cd "$work" && DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$program" "$build/deploy.ini" "$output")
