#!/usr/bin/env bash
# The other Google benchmarks (device drawing, keeping the brain): figures
# only, no budget.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== the other benchmarks (Google Benchmark): device drawing, keeping the brain"
for b in "$bench"/*_bench; do
  case $(basename "$b") in engine_bench|ui_bench) continue ;; esac
  echo "-- $(basename "$b")"
  "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark' || true
done
