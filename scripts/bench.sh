#!/usr/bin/env bash
# Builds and runs the benchmarks (Google Benchmark). Not part of the tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
"$top/scripts/build.sh" build
for b in "$top"/build/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
