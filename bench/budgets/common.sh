# shellcheck shell=bash disable=SC2034
# Shared by the budget scripts that ./scripts/bench.sh runs (sourced, not
# run): the folders, the run counts, the cores the timed programs are pinned
# to, and the helpers that print figures and record a budget's verdict.
# bench.sh sets VARN_BENCH_BUILD (the build tree), VARN_BENCH_WORK (the texts
# and brains it made), VARN_BENCH_BUDGETS (the file of budget lines) and
# VARN_BENCH_QUICK (1 for --quick).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${VARN_BENCH_BUILD:?run through ./scripts/bench.sh}
work=${VARN_BENCH_WORK:?run through ./scripts/bench.sh}
bench="$build/bench"
app="$build/app"
if [ "${VARN_BENCH_QUICK:-0}" = 1 ]; then
  runs_small=7 runs_mid=5 runs_big=3
else
  runs_small=21 runs_mid=11 runs_big=5
fi

# Two cores for the programs timed from outside (the last two, or those in
# VARN_BENCH_CORES): a program and its floor then meet the same caches.
if [ -n "${VARN_BENCH_CORES:-}" ]; then
  cores=$VARN_BENCH_CORES
elif [ "$(nproc)" -ge 2 ]; then
  cores="$(( $(nproc) - 2 )),$(( $(nproc) - 1 ))"
else
  cores=0
fi
pinned() { taskset -c "$cores" "$@"; }

# budget WHAT FIGURE LIMIT [UNIT]: met when FIGURE <= LIMIT.
budget() {
  local verdict
  verdict=$(awk -v f="$2" -v l="$3" 'BEGIN { print (f <= l) ? "met" : "not met" }')
  echo "budget: $1 $2${4:-} (limit $3${4:-}): $verdict" >> "$VARN_BENCH_BUDGETS"
}
# verdict WHAT FIGURE LIMIT MET: a budget that is not a number (MET is 1 or 0).
verdict() {
  echo "budget: $1 $2 (limit $3): $([ "$4" = 1 ] && echo met || echo 'not met')" >> "$VARN_BENCH_BUDGETS"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
# median NUMBERS...: the middle one (the mean of the two middle ones).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# gb JSON NAME FIELD: a field of a benchmark's entry in Google Benchmark's
# JSON output (one "key": value a line); NAME is the entry's whole name,
# such as BM_Paint_median.
gb() {
  echo "$1" | awk -v row="$2" -v key="$3" '
    /"name":/ { name = $0; sub(/.*"name": *"/, "", name); sub(/".*/, "", name) }
    name == row && $0 ~ "\"" key "\":" { v = $0; sub(/.*: */, "", v); sub(/,$/, "", v); print v; exit }'
}
