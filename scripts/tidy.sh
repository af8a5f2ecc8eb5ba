#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over every C++ source of a configured build (default build/default),
# through the compile database CMake writes there. The dialogs' forms are generated first, since
# their sources include the headers made from them. Exits non-zero on any finding.
#
#   scripts/tidy.sh [BUILD_DIR]          JOBS=N runs N clang-tidy processes at once (2 by default)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$repo/build/default}" && pwd)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure first (make configure)" >&2
  exit 1
fi
# Qt's generated headers (forms, moc) of every target that has them.
autogen=$(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_.-]*_autogen\): .*/\1/p' | sort -u)
if [ -n "$autogen" ]; then
  # shellcheck disable=SC2086
  ninja -C "$build" -j "${JOBS:-2}" $autogen >/dev/null
fi
# The sources in the repository, not what the build generated; not the probe that must fail to
# compile (tests/layers).
sources="^$repo/(?!build/)(?!tests/layers/upward_include_probe)[^/]+/.*\\.cpp$"
run-clang-tidy -p "$build" -j "${JOBS:-2}" -quiet "$sources"
