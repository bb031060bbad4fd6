#!/usr/bin/env bash
# Measures the program against its performance budgets and prints every
# figure beside its floor, as a ratio, then one line per budget:
#   budget: <what> <figure> (limit <limit>): met | not met
# Builds what it needs (the default build, as ./scripts/run.sh makes it) and
# installs Debian's fortune files for the text. Ends with 0 either way.
#   ./scripts/bench.sh            the budgets
#   ./scripts/bench.sh --quick    fewer runs of each program
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs_small=21 runs_mid=11 runs_big=5
if [ "${1:-}" = --quick ]; then runs_small=7 runs_mid=5 runs_big=3; fi

"$top/scripts/deps.sh" bench
"$top/scripts/build.sh" build >/dev/null
build="$top/build"
bench="$build/bench"
app="$build/app"

# A memory-backed folder when there is one: the budgets are about the
# program's work, not the disk's (the brain file is synced on every save).
work=$(mktemp -d /dev/shm/varn-bench.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t fortunes < <(find /usr/share/games/fortunes -maxdepth 1 -type f ! -name '*.dat' ! -name '*.u8' | sort)
for n in 10000 100000 1000000 3000000; do
  "$bench/make_corpus" "$n" "$work/text-$n.txt" "${fortunes[@]}"
done
: > "$work/text-0.txt"

budgets=()
# budget WHAT FIGURE LIMIT [UNIT]: met when FIGURE <= LIMIT.
budget() {
  local verdict
  verdict=$(awk -v f="$2" -v l="$3" 'BEGIN { print (f <= l) ? "met" : "not met" }')
  budgets+=("budget: $1 $2${4:-} (limit $3${4:-}): $verdict")
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }

echo "== learning: varn-brain learn FILE beside the plain learner, each a real program run several"
echo "   times (median); learning is the processor time (user and system) less that of the same"
echo "   program on an empty text, which is its start and end alone"
timed_learn() {  # runs words -> "varn_cpu plain_cpu varn_wall plain_wall varn_rss plain_rss"
  local runs=$1 n=$2 v p
  v=$("$bench/run_timed" --runs "$runs" --remove "$work/brain.dat" -- \
      "$app/varn-brain" learn --brain "$work/brain.dat" "$work/text-$n.txt")
  p=$("$bench/run_timed" --runs "$runs" -- "$bench/plain_learner" "$work/plain.out" "$work/text-$n.txt")
  echo "$(echo "$v" | field cpu_ms) $(echo "$p" | field cpu_ms) $(echo "$v" | field median_ms)" \
       "$(echo "$p" | field median_ms) $(echo "$v" | field max_rss_kb) $(echo "$p" | field max_rss_kb)"
}
read -r v0 p0 vw0 pw0 _ _ < <(timed_learn "$runs_small" 0)
printf '  %-13s varn-brain %8.2f ms (wall %8.2f)   plain %8.2f ms (wall %8.2f)\n' "empty text" "$v0" "$vw0" "$p0" "$pw0"
declare -A net_v net_p
for n in 10000 100000 1000000; do
  case $n in 10000) r=$runs_small ;; 100000) r=$runs_mid ;; *) r=$runs_big ;; esac
  read -r v p vw pw vr pr < <(timed_learn "$r" "$n")
  net_v[$n]=$(minus "$v" "$v0"); net_p[$n]=$(minus "$p" "$p0")
  rt=$(ratio "${net_v[$n]}" "${net_p[$n]}")
  printf '  %-13s varn-brain %8.2f ms (wall %8.2f)   plain %8.2f ms (wall %8.2f)   learning %.2f / %.2f ms = %s x\n' \
    "$n words" "$v" "$vw" "$p" "$pw" "${net_v[$n]}" "${net_p[$n]}" "$rt"
  budget "learning at $n words, times the plain learner" "$rt" 0.7
  if [ "$n" = 1000000 ]; then
    rss=$(ratio "$vr" "$pr")
    printf '  peak RSS at 1M words: varn-brain %d kB, plain %d kB = %s x\n' "$vr" "$pr" "$rss"
  fi
done
flat=$(awk -v a="${net_v[1000000]}" -v b="${net_v[100000]}" 'BEGIN { printf "%.2f", (a / 1000000) / (b / 100000) }')
echo "  time per word, 1M against 100k: $flat"
budget "learning time per word, 1M words against 100k" "$flat" 1.1

# The brain files against those the engine made before this round of
# speed work, from the same text (recorded with Debian 12's fortune files).
declare -A text_sha=(
  [1000000]=b72f23112fb869f35c7b576552beb102d39ed4b16164c57aab7857540a6927c6
)
declare -A brain_sha=(
  [1000000]=9cfc69663b672fea1f2d7c844451c7869827216104843ccf80bc356ff6189e6e
)
rm -f "$work/brain.dat"
"$app/varn-brain" learn --brain "$work/brain.dat" "$work/text-1000000.txt" >/dev/null
cp "$work/brain.dat" "$work/brain-1M.dat"
if [ "$(sha256sum < "$work/text-1000000.txt" | cut -c1-64)" = "${text_sha[1000000]}" ]; then
  if [ "$(sha256sum < "$work/brain-1M.dat" | cut -c1-64)" = "${brain_sha[1000000]}" ]; then
    echo "  1M brain file: byte for byte the recorded one"; identical=1
  else
    echo "  1M brain file: DIFFERS from the recorded one"; identical=0
  fi
  if [ "$identical" = 1 ]; then same=identical; else same=different; fi
  budgets+=("budget: 1M brain file against the recorded one $same (limit identical): $([ "$identical" = 1 ] && echo met || echo 'not met')")
else
  echo "  1M brain file: not compared (these fortune files give another text than the recorded one)"
fi
rm -f "$work/brain.dat"
"$app/varn-brain" learn --brain "$work/brain.dat" "$work/text-3000000.txt" >/dev/null
mv "$work/brain.dat" "$work/brain-3M.dat"
rm -f "$work"/brain.dat.*

echo "== the engine on the 1M brain (Google Benchmark, median of 5)"
csv=$(VARN_BENCH_BRAIN="$work/brain-1M.dat" VARN_BENCH_TEXT="$work/text-1000000.txt" "$bench/engine_bench" \
      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
# gb JSON NAME FIELD: a field of a benchmark's median entry in Google
# Benchmark's JSON output (one "key": value a line).
gb() {
  echo "$1" | awk -v row="$2_median" -v key="$3" '
    /"name":/ { name = $0; sub(/.*"name": *"/, "", name); sub(/".*/, "", name) }
    name == row && $0 ~ "\"" key "\":" { v = $0; sub(/.*: */, "", v); sub(/,$/, "", v); print v; exit }'
}
turn=$(gb "$csv" BM_ChatTurn50Attempts real_time)
load=$(gb "$csv" BM_LoadBrainFile real_time)
fread=$(gb "$csv" BM_ReadFileOnce real_time)
bytes=$(gb "$csv" BM_LoadBrainFile brain_bytes)
file=$(gb "$csv" BM_LoadBrainFile file_bytes)
printf '  chat turn, 50 attempts: %.1f us\n' "$turn"
budget "chat turn of 50 attempts on the 1M brain" "$(printf '%.1f' "$turn")" 100 " us"
lr=$(ratio "$load" "$fread")
printf '  load: %.0f us, one fread of the file: %.0f us = %s x\n' "$load" "$fread" "$lr"
budget "loading the 1M brain, times one fread of its file" "$lr" 4
mr=$(ratio "$bytes" "$file")
printf "  the brain's own bytes: %.0f, its file: %.0f = %s x\n" "$bytes" "$file" "$mr"
budget "the 1M brain's bytes in memory, times its file" "$mr" 3
budget "peak RSS of varn-brain learn on 1M words, times the plain learner" "$rss" 1.5

echo "== painting at 480 x 640 (Google Benchmark, median of 5)"
csv=$("$bench/ui_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
paint=$(gb "$csv" BM_PaintChatView real_time)
blend=$(gb "$csv" BM_BlendAvatar real_time)
copy=$(gb "$csv" BM_MemcpyAvatarPixels real_time)
printf '  chat view paint: %.0f us\n' "$paint"
budget "chat view paint at 480 x 640" "$(awk -v p="$paint" 'BEGIN { printf "%.2f", p / 1000 }')" 1.5 " ms"
br=$(ratio "$blend" "$copy")
printf '  avatar blend: %.0f us, memcpy of its pixels: %.1f us = %s x\n' "$blend" "$copy" "$br"
budget "avatar blend, times a memcpy of its pixels" "$br" 3

echo "== start-up to the greeting (varn-chat, the brain in its data folder; less the 500 ms pause)"
for size in 1M 3M; do
  mkdir -p "$work/home-$size/data/varn-engine"
  cp "$work/brain-$size.dat" "$work/home-$size/data/varn-engine/brain.dat"
  out=$(HOME="$work/home-$size" XDG_DATA_HOME="$work/home-$size/data" XDG_DOCUMENTS_DIR="$work/home-$size/docs" \
        "$bench/run_timed" --runs "$runs_big" --until-line -- "$app/varn-chat")
  ms=$(echo "$out" | head -1 | field median_ms)
  net=$(minus "$ms" 500)
  printf '  %s brain: greeting after %.1f ms (%s), %s ms past the pause\n' "$size" "$ms" "$(echo "$out" | tail -1)" "$net"
  limit=60; [ "$size" = 3M ] && limit=150
  budget "start-up to the greeting with the $size brain, less the 500 ms pause" "$(printf '%.1f' "$net")" "$limit" " ms"
done

echo "== the engine's golden tests (the brain file's bytes and the replies of a fixed tick sequence)"
if "$build/engine/engine_tests" --gtest_filter='Golden.*' >/dev/null 2>&1; then
  echo "  unchanged"
  budgets+=("budget: golden brain file and replies unchanged (limit unchanged): met")
else
  echo "  CHANGED"
  budgets+=("budget: golden brain file and replies changed (limit unchanged): not met")
fi

echo "== the other benchmarks (Google Benchmark): device drawing, keeping the brain"
for b in "$bench"/*_bench; do
  case $(basename "$b") in engine_bench|ui_bench) continue ;; esac
  echo "-- $(basename "$b")"
  "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark' || true
done

echo "== varn-irc: lines per second learned from a channel (a client sends 10 000 lines through ngircd;"
echo "   the brain in the memory-backed folder, every line's journal entry synced before the next)"
TMPDIR="$work" python3 "$top/irc/tests/irc_scenarios.py" "$app/varn-irc" "$app/varn-brain" bench | sed -n 's/^irc: /  /p'

echo "== machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(date -u '+%Y-%m-%d')"
printf '%s\n' "${budgets[@]}"
exit 0
