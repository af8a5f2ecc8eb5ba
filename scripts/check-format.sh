#!/usr/bin/env bash
# The format check of `make test`: clang-format (.clang-format) in dry-run mode over every tracked
# C++ source and header. Prints each difference and exits non-zero when a file is not as
# `make format` would write it.
#
#   scripts/check-format.sh [repository folder]
set -euo pipefail

repo=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$repo"
if git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror; then
  echo "check-format: $(git ls-files '*.cpp' '*.h' | wc -l) files as clang-format writes them"
else
  echo "check-format: the files above differ from clang-format's output; run 'make format'" >&2
  exit 1
fi
