#!/usr/bin/env bash
# Runs every benchmark of a finished build (make bench builds them: target benchmarks) and prints their figures. Each benchmark
# measures its comparison in the same run, on this machine, against servers on 127.0.0.1 only.
# ULVEK_BUILD_DIR picks another build folder. Exits non-zero when a benchmark could not run;
# a missed target is reported in its line ("target ...: NO"), not as a failure.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ULVEK_BUILD_DIR:-$repo/build/default}
bench=$build/bench

if [ ! -d "$bench" ]; then
  echo "bench: $bench is missing; run 'make bench'" >&2
  exit 1
fi

echo "benchmarks of $build on $(uname -srm), $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

failed=0
run() {
  local program=$bench/$1
  shift
  if [ ! -x "$program" ]; then
    echo "($(basename "$program") not built${1:+: $1})"
    return
  fi
  if ! "$program"; then
    echo "bench: $(basename "$program") failed" >&2
    failed=1
  fi
}

run ftp_throughput_bench
QT_QPA_PLATFORM=offscreen run ui_stall_bench "configure with -DULVEK_BUILD_GUI=ON"
run unscramble_bench
run poll_pass_bench
run upgrade_memory_bench
run station_bench
QT_QPA_PLATFORM=offscreen run station_window_bench "configure with -DULVEK_BUILD_GUI=ON"
exit "$failed"
