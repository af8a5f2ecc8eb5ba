#!/usr/bin/env bash
# Rules of the source tree that a compiler does not see:
#  - system-specific code lives in platform/ only: no "#if ... _WIN32" (or WIN32) in the other
#    production folders (tests, fuzz targets and benchmarks may keep theirs);
#  - every include of our own headers names the header from the repository root: no "../" or
#    "./" that could reach past a layer's folder.
# Prints each offending line and exits 1 when there is one.
#
#   scripts/check-layers.sh [repository folder]
set -euo pipefail

repo=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$repo"
production=(app ui cli history session firmware formats ftp settings crypto)
code=(app ui cli history session firmware formats ftp settings crypto platform tests fuzz bench)
status=0

existing() {
  for folder in "$@"; do [ -d "$folder" ] && echo "$folder"; done
}

if found=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*\bWIN32\b|\b_WIN32\b' \
    $(existing "${production[@]}")); then
  echo "system-specific code outside platform/ (put it behind a platform/ header):"
  echo "$found"
  status=1
fi

if found=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\.?/' \
    $(existing "${code[@]}")); then
  echo "includes by relative path (name the header from the repository root):"
  echo "$found"
  status=1
fi

exit "$status"
