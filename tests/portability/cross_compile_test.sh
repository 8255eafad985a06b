#!/usr/bin/env bash
# cross_compile_test.sh COMPILER OUT_DIR FLAG... -- SOURCE...
# Compiles every source with the cross compiler, C++20, warnings as errors,
# -march left to the compiler's default. Exits 77 (skipped) when the
# compiler is not installed.
set -euo pipefail
compiler=$1 out=$2
shift 2
flags=()
while [[ $1 != -- ]]; do flags+=("$1"); shift; done
shift
if ! command -v "$compiler" >/dev/null; then
  echo "$compiler is not installed (scripts/setup installs it): skipped" >&2
  exit 77
fi
mkdir -p "$out"
status=0
for source in "$@"; do
  "$compiler" -std=c++20 -O2 -Wall -Wextra -Werror "${flags[@]}" -c "$source" \
    -o "$out/$(basename "$source").o" || { echo "does not build for $compiler: $source" >&2; status=1; }
done
exit $status
