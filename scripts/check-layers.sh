#!/usr/bin/env bash
# Rules of the source tree that a compiler does not see:
#  - system-specific code lives in platform/ only: no "#if ... _WIN32" (or WIN32) in the other
#    production folders (tests, fuzz targets and benchmarks may keep theirs);
#  - every include of our own headers names the header from the repository root: no "../" or
#    "./" that could reach past a layer's folder;
#  - a layer includes only its own folder and the layers below it (the order below), so that a
#    header no library compiles keeps the rule too (the build's include folders enforce it for the
#    rest, cmake/layers.cmake).
# Prints each offending line and exits 1 when there is one.
#
#   scripts/check-layers.sh [repository folder]
set -euo pipefail

repo=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$repo"
production=(app station_ui ui cli station history session firmware formats ftp settings crypto)
# Each layer's place, from the bottom; ui and cli stand beside each other and see not each other.
declare -A rank=([platform]=0 [crypto]=1 [settings]=2 [ftp]=3 [formats]=4 [firmware]=5
                 [session]=6 [history]=7 [station]=8 [cli]=9 [ui]=9
                 [station_ui]=10 [app]=11)
code=(app station_ui ui cli station history session firmware formats ftp settings crypto platform tests fuzz bench)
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

upward=""
for layer in "${!rank[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    # The folder the include names (bash's own match: a sed per line took seconds).
    [[ "$line" =~ ^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]] || continue
    included=${BASH_REMATCH[1]}
    if [ -n "${rank[$included]+set}" ] && [ "$included" != "$layer" ] &&
       [ "${rank[$included]}" -ge "${rank[$layer]}" ]; then
      upward+="$line"$'\n'
    fi
  done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$layer" || true)
done
if [ -n "$upward" ]; then
  echo "includes of a layer above or beside (order: platform crypto settings ftp formats firmware"
  echo "session history station, then cli and ui, then station_ui, then app):"
  printf '%s' "$upward"
  status=1
fi

exit "$status"
