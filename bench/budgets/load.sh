#!/usr/bin/env bash
# Loading as a program meets it: a fresh process that loads the 1M brain and
# checks it (varn-brain check), beside a fresh process that only opens the
# same file, learns its size and reads it whole into fresh memory
# (bench/read_whole_file), both pinned to the same cores and run in turns;
# the medians of their wall times.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

runs=$runs_small
echo "== loading the 1M brain in a fresh process, beside a fresh process reading its file (in turns, median of $runs, cores $cores)"
{ read -r v; read -r p; } < <(pinned "$bench/run_timed" --runs "$runs" -- \
    "$app/varn-brain" check --brain "$work/brain-1M.dat" \
    --and "$bench/read_whole_file" "$work/brain-1M.dat")
vm=$(echo "$v" | field median_ms) pm=$(echo "$p" | field median_ms)
lr=$(ratio "$vm" "$pm")
printf '  varn-brain check: %.2f ms (processor %.2f ms)   read_whole_file: %.2f ms (processor %.2f ms) = %s x\n' \
  "$vm" "$(echo "$v" | field cpu_ms)" "$pm" "$(echo "$p" | field cpu_ms)" "$lr"
budget "loading the 1M brain in a fresh process, times a fresh process reading its file" "$lr" 3.5
