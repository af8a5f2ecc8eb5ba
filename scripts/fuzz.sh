#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each one for FUZZ_SECONDS seconds, JOBS of them at once, starting from its stored corpus in
# fuzz/corpus/. Prints a table of targets, executions and findings, and exits non-zero when any
# target found something.
# New corpus inputs and findings go to build/fuzz/run/, never into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

# Without FUZZ_SECONDS each target runs for ten million executions, at most 20 minutes (the
# slowest target needs about that on the development machine; docs/reliability.md has the rates).
# FUZZ_SECONDS=N runs each target for N seconds instead.
if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds=$FUZZ_SECONDS
  limit=(-max_total_time="$seconds")
else
  seconds=1200
  limit=(-runs=10000000 -max_total_time="$seconds")
fi
jobs=${JOBS:-2}

cmake --preset fuzz -DULVEK_WERROR="${ULVEK_WERROR:-OFF}" >/dev/null
cmake --build --preset fuzz -j "$jobs"

bin=build/fuzz/fuzz
run=build/fuzz/run
rm -rf "$run"
mkdir -p "$run"

targets=()
for source in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done

# One target's run; leaves "<executions> <findings>" in $run/<target>.result.
fuzz_target() {
  local target=$1
  local corpus="$run/corpus/$target" findings="$run/findings/$target" log="$run/$target.log"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $target (${limit[*]}) ..." >&2
  local status=0
  # The first folder takes new inputs; the stored corpus is only read.
  "$bin/$target" "${limit[@]}" -print_final_stats=1 -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  local execs found
  execs=$(awk '/stat::number_of_executed_units:/ {print $2}' "$log" | tail -n 1)
  execs=${execs:-0}
  found=$(find "$findings" -type f | wc -l)
  # A run that failed without leaving an input behind still counts as one finding.
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  if [ "$found" -ne 0 ]; then
    echo "fuzz: $target found something; see $log and $findings/" >&2
    grep -m 3 -E "property does not hold|ERROR: |runtime error" "$log" >&2 || true
  fi
  echo "$execs $found" >"$run/$target.result"
}

# As many targets at once as there are jobs (JOBS, by default 2).
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_target "$target" &
  running=$((running + 1))
done
wait

total_execs=0
total_findings=0
printf '%-26s %14s %9s\n' target executions findings
for target in "${targets[@]}"; do
  read -r execs found <"$run/$target.result" || { execs=0; found=1; }
  total_execs=$((total_execs + execs))
  total_findings=$((total_findings + found))
  printf '%-26s %14s %9s\n' "$target" "$execs" "$found"
done
echo "fuzz: ${#targets[@]} targets, $total_execs executions, $total_findings findings"
[ "$total_findings" -eq 0 ]
