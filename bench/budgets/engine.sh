#!/usr/bin/env bash
# The engine on the 1M brain (Google Benchmark, median of 5): a chat turn's
# 50 reply attempts, and the loaded brain's own bytes against its file.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== the engine on the 1M brain (Google Benchmark, median of 5)"
json=$(VARN_BENCH_BRAIN="$work/brain-1M.dat" VARN_BENCH_TEXT="$work/text-1000000.txt" "$bench/engine_bench" \
       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
turn50=$(gb "$json" BM_ChatTurn50Attempts_median real_time)
turn=$(gb "$json" BM_ChatTurn_median real_time)
attempts=$(gb "$json" BM_ChatTurn_median attempts)
printf '  chat turn, 50 attempts: %.1f us; a turn as the chat makes it (%.1f attempts): %.1f us\n' "$turn50" "$attempts" "$turn"
budget "chat turn of 50 attempts on the 1M brain" "$(printf '%.1f' "$turn50")" 100 " us"
bytes=$(gb "$json" BM_LoadBrainFile_median brain_bytes)
file=$(gb "$json" BM_LoadBrainFile_median file_bytes)
mr=$(ratio "$bytes" "$file")
printf "  the brain's own bytes: %.0f, its file: %.0f = %s x\n" "$bytes" "$file" "$mr"
budget "the 1M brain's bytes in memory, times its file" "$mr" 3
load=$(gb "$json" BM_LoadBrainFile_median real_time)
fread=$(gb "$json" BM_ReadFileOnce_median real_time)
printf '  (in one process, again and again: load %.0f us, one fread into a re-used block %.0f us; no budget)\n' "$load" "$fread"
