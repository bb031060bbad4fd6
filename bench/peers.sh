#!/usr/bin/env bash
# Times a peer beside varn-brain on the same text: markov-strings, the
# Markov text generator from npm, first-order (state size 1, as varn-brain
# is) and at its default (state size 2), beside node's own start (an empty
# `node -e 0`), each a real program, all taking turns (varn-brain, the peer
# at 1, at 2, ..., varn-brain again):
#   - learning the fortune text of 1M words and saving what was learned
#     (the peer as JSON, its own export format): time, peak RSS, file;
#   - one turn from the saved file in a fresh process (load, then one turn);
#   - one turn in a process that has loaded the file already (median).
# A turn is the chat's: up to 50 attempts until a reply of 20 characters or
# more (varn-brain reply; the peer's generate with maxTries 50 and that rule
# as its filter). Prints the figures as a Markdown table, the peer's as a
# multiple of varn-brain's. Not part of the tests; needs node and npm, and
# installs markov-strings into the build tree (build/peers).
#   bench/peers.sh [WORDS]     (default 1000000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
words=${1:-1000000}
runs=3 turns=5

"$top/scripts/deps.sh" bench
"$top/scripts/build.sh" build >/dev/null
command -v npm >/dev/null && command -v node >/dev/null || {
  echo "peers.sh needs node and npm (Debian: apt-get install nodejs npm)" >&2; exit 1; }
bench="$top/build/bench"
app="$top/build/app"
cache="$top/build/peers"
work=$(mktemp -d /dev/shm/varn-peers.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t fortunes < <(find /usr/share/games/fortunes -maxdepth 1 -type f ! -name '*.dat' ! -name '*.u8' | sort)
"$bench/make_corpus" "$words" "$work/text.txt" "${fortunes[@]}"

if [ ! -f "$cache/node_modules/markov-strings/package.json" ]; then
  echo "== installing markov-strings with npm into $cache"
  mkdir -p "$cache"
  (cd "$cache" && npm install --no-audit --no-fund --silent markov-strings@3 >/dev/null)
fi
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$cache/node_modules/markov-strings/package.json" | head -1)

# The peer's programs live beside its node_modules, where node finds it.
cat > "$cache/learn.mjs" <<'JS'
// learn.mjs STATE-SIZE TEXT OUT: learns the text's lines, saves the export.
import fs from 'node:fs';
import Markov from 'markov-strings';
const M = Markov.default ?? Markov;
const [size, text, out] = process.argv.slice(2);
const lines = fs.readFileSync(text, 'utf8').split('\n').filter((l) => l.trim() !== '');
const markov = new M({ stateSize: Number(size) });
markov.addData(lines);
fs.writeFileSync(out, JSON.stringify(markov.export()));
JS
cat > "$cache/turn.mjs" <<'JS'
// turn.mjs SAVED [TURNS]: loads the export and makes one turn, or with
// TURNS that many, each timed, and prints "median_us=... replies=N of M".
import fs from 'node:fs';
import Markov from 'markov-strings';
const M = Markov.default ?? Markov;
const [saved, count] = process.argv.slice(2);
const markov = new M();
markov.import(JSON.parse(fs.readFileSync(saved, 'utf8')));
// A turn as the chat makes it: up to 50 attempts, a reply of 20 characters or more.
const turn = () => {
  try {
    return markov.generate({ maxTries: 50, filter: (result) => result.string.length >= 20 }).string;
  } catch {
    return null;
  }
};
if (!count) {
  console.log(turn() ?? '(no reply in 50 attempts)');
} else {
  const times = [];
  let replies = 0;
  for (let i = 0; i < Number(count); ++i) {
    const start = process.hrtime.bigint();
    if (turn() !== null) ++replies;
    times.push(Number(process.hrtime.bigint() - start) / 1000);
  }
  times.sort((a, b) => a - b);
  console.log(`median_us=${times[Math.floor(times.length / 2)].toFixed(1)} replies=${replies} of ${count}`);
}
JS

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
# times A B: A / B, to three figures, in groups of three digits.
times() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    r = a / b
    if (r < 10) { printf "%.1f", r; exit }
    for (scale = 1; r / scale >= 1000; scale *= 10) {}
    s = sprintf("%d", int(r / scale + 0.5) * scale)
    out = ""
    while (length(s) > 3) { out = " " substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    printf "%s%s", s, out
  }'
}

echo "== learning $words words (in turns, median of $runs runs)"
{ read -r lv; read -r l1; read -r l2; } < <("$bench/run_timed" --runs "$runs" --remove "$work/brain.dat" -- \
    "$app/varn-brain" learn --brain "$work/brain.dat" "$work/text.txt" \
    --and node "$cache/learn.mjs" 1 "$work/text.txt" "$work/markov-1.json" \
    --and node "$cache/learn.mjs" 2 "$work/text.txt" "$work/markov-2.json")
"$app/varn-brain" learn --brain "$work/brain.dat" "$work/text.txt" >/dev/null
rm -f "$work"/brain.dat.*

echo "== one turn from the saved file in a fresh process, and node's own start (in turns, median of $runs runs)"
line=$(sed -n 18p "$work/text.txt")
{ read -r rv; read -r r1; read -r r2; read -r n0; } < <("$bench/run_timed" --runs "$runs" -- \
    "$app/varn-brain" reply --brain "$work/brain.dat" "$line" \
    --and node "$cache/turn.mjs" "$work/markov-1.json" \
    --and node "$cache/turn.mjs" "$work/markov-2.json" \
    --and node -e 0)

echo "== one turn in a process that has the brain loaded (median of $turns turns; varn-brain: Google Benchmark)"
json=$(VARN_BENCH_BRAIN="$work/brain.dat" VARN_BENCH_TEXT="$work/text.txt" "$bench/engine_bench" \
       --benchmark_filter='^BM_ChatTurn$' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_format=json 2>/dev/null)
tv=$(echo "$json" | awk '/"name": "BM_ChatTurn_median"/ { on = 1 } on && /"real_time":/ { v = $2; sub(/,/, "", v); print v; exit }')
t1=$(node "$cache/turn.mjs" "$work/markov-1.json" "$turns")
t2=$(node "$cache/turn.mjs" "$work/markov-2.json" "$turns")

ms() { awk -v v="$1" 'BEGIN { printf (v >= 1000 ? "%.1f s" : "%.1f ms"), (v >= 1000 ? v / 1000 : v) }'; }
us() { awk -v v="$1" 'BEGIN { if (v >= 1e6) printf "%.2f s", v / 1e6; else if (v >= 1000) printf "%.1f ms", v / 1000; else printf "%.1f µs", v }'; }
mb() { awk -v v="$1" 'BEGIN { printf (v >= 10000 ? "%.0f MB" : "%.1f MB"), v / 1000 }'; }  # from kB
fb() { awk -v v="$1" 'BEGIN { printf (v >= 1e7 ? "%.0f MB" : "%.1f MB"), v / 1e6 }'; }  # from bytes
vlm=$(echo "$lv" | field median_ms) vrss=$(echo "$lv" | field max_rss_kb) vfile=$(stat -c %s "$work/brain.dat")
vrm=$(echo "$rv" | field median_ms)
row() {  # NAME LEARN-LINE SAVED REPLY-LINE TURN-US TURN-NOTE
  local lm rss file rm
  lm=$(echo "$2" | field median_ms) rss=$(echo "$2" | field max_rss_kb) file=$(stat -c %s "$3")
  rm=$(echo "$4" | field median_ms)
  printf '| %s | %s (%s ×) | %s (%s ×) | %s (%s ×) | %s (%s ×) | %s (%s ×)%s |\n' "$1" \
    "$(ms "$lm")" "$(times "$lm" "$vlm")" "$(mb "$rss")" "$(times "$rss" "$vrss")" \
    "$(fb "$file")" "$(times "$file" "$vfile")" "$(ms "$rm")" "$(times "$rm" "$vrm")" \
    "$(us "$5")" "$(times "$5" "$tv")" "$6"
}
echo
echo "| | learn $words words | peak RSS | saved file | load and one turn | one turn, loaded |"
echo "|---|---|---|---|---|---|"
printf '| varn-brain | %s | %s | %s | %s | %s |\n' "$(ms "$vlm")" "$(mb "$vrss")" "$(fb "$vfile")" "$(ms "$vrm")" "$(us "$tv")"
row "markov-strings $version, state size 1" "$l1" "$work/markov-1.json" "$r1" "$(echo "$t1" | field median_us)" \
  ", $(echo "$t1" | sed -n 's/.*replies=\(.*\)/\1/p') turns replied"
row "markov-strings $version, state size 2 (its default)" "$l2" "$work/markov-2.json" "$r2" "$(echo "$t2" | field median_us)" \
  ", $(echo "$t2" | sed -n 's/.*replies=\(.*\)/\1/p') turns replied"
printf '| `node -e 0` (node %s starting and ending) | | %s | | %s | |\n' "$(node --version)" \
  "$(mb "$(echo "$n0" | field max_rss_kb)")" "$(ms "$(echo "$n0" | field median_ms)")"
echo
echo "== machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(date -u '+%Y-%m-%d')"
