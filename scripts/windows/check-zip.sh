#!/usr/bin/env bash
# Checks the Windows zip as a technician would use it: unzipped into an empty folder, in a fresh
# Wine prefix, with deploy.example.ini copied to deploy.ini and a package in download\, it runs a
# whole upgrade of the simulated dispenser (on the Linux side, loopback only) with ulvek-upgrade.exe.
#
#   scripts/windows/check-zip.sh [ZIP]
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
zip="$(realpath "${1:-$repo/dist/ulvek-ftp-tool-win64.zip}")"
scratch="$(mktemp -d)"
cleanup() {
  WINEPREFIX="$scratch/prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir "$scratch/tool"
(cd "$scratch/tool" && unzip -q "$zip")
cp "$scratch/tool/deploy.example.ini" "$scratch/tool/deploy.ini"
echo "check-zip: unzipped into $scratch/tool; upgrading from there in a fresh Wine prefix"
ULVEK_WINEPREFIX="$scratch/prefix" ULVEK_BUILD_DIR="$scratch/tool" bash "$repo/scripts/demo.sh" --windows
