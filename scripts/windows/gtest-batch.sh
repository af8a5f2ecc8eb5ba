#!/usr/bin/env bash
# The two halves of a Windows test program's single run under Wine (cmake/windows_test_batches.cmake).
#
#   gtest-batch.sh run RESULTS PROGRAM [GTEST ARGUMENTS...]
#       runs PROGRAM once under Wine (scripts/windows/wine-run.sh), keeping what it prints in
#       RESULTS/output.txt and its report in RESULTS/report.xml; exits 0 when the program ran to its
#       end (whatever its test cases did), else prints its output and exits 1.
#   gtest-batch.sh result RESULTS_ROOT PROGRAM --gtest_filter=SUITE.NAME [...]
#       what CTest's entry for one test case runs: prints that test case's part of the output of a
#       run under RESULTS_ROOT and exits 0 if it passed or was skipped, 1 if it failed or did not
#       run. With --gtest_list_tests it runs PROGRAM under Wine instead (test discovery).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode="${1:?run or result}"
results="${2:?results folder}"
program="${3:?test program}"
shift 3

case "$mode" in
  run)
    rm -rf "$results"
    mkdir -p "$results"
    status=0
    "$here/wine-run.sh" "$program" "--gtest_output=xml:Z:$results/report.xml" \
      "$@" >"$results/output.txt" 2>&1 || status=$?
    echo "$status" >"$results/status"
    if [ ! -s "$results/report.xml" ]; then
      cat "$results/output.txt"
      echo "gtest-batch: $(basename "$program") ended with status $status before its report" >&2
      exit 1
    fi
    tr -d '\r' <"$results/output.txt" | grep -E '^\[  (PASSED|FAILED|SKIPPED) +\]|^\[==========\]' || true
    ;;
  result)
    name=
    for argument in "$@"; do
      case "$argument" in
        --gtest_list_tests) exec "$here/wine-run.sh" "$program" "$@" ;;
        --gtest_filter=*) name="${argument#--gtest_filter=}" ;;
      esac
    done
    [ -n "$name" ] || { echo "gtest-batch: no --gtest_filter=SUITE.NAME" >&2; exit 2; }
    # The lines from the test case's start to its verdict, in the run that ran it.
    verdict=none
    for output in "$results"/*/output.txt; do
      [ -f "$output" ] || continue
      # awk reads the file itself: a pipe into an awk that stops early would end its writer with
      # SIGPIPE, which pipefail turns into a failure.
      part="$(awk -v name="$name" '
        { sub(/\r$/, "") }
        $0 == "[ RUN      ] " name { inside = 1 }
        inside { print }
        inside && (index($0, "[       OK ] " name " (") == 1 ||
                   index($0, "[  FAILED  ] " name " (") == 1 ||
                   index($0, "[  SKIPPED ] " name " (") == 1) { exit }' "$output")"
      [ -n "$part" ] || continue
      printf '%s\n' "$part"
      case "$(printf '%s\n' "$part" | tail -n 1)" in
        "[       OK ] $name ("*) verdict=passed ;;
        "[  SKIPPED ] $name ("*) verdict=skipped ;;
        *) verdict=failed ;;
      esac
      break
    done
    case "$verdict" in
      passed | skipped) exit 0 ;;
      none)
        echo "gtest-batch: $name did not run in $(basename "$program")'s run under $results" >&2
        exit 1
        ;;
      *) exit 1 ;;
    esac
    ;;
  *) echo "usage: $0 run|result ..." >&2; exit 2 ;;
esac
