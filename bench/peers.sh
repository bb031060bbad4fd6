#!/usr/bin/env bash
# Times a peer beside varn-brain on the same text: markov-strings, the
# Markov text generator from npm, learning the fortune text of 1M words
# (and saving what it learned as JSON, its own export format), and making
# one reply from what it saved (load, then one generate of up to 50 tries,
# as a chat turn makes up to 50 attempts), beside varn-brain learn and
# varn-brain reply. Prints the figures and the peer's time as a multiple of
# varn-brain's. Not part of the tests; needs node and npm.
#   bench/peers.sh [WORDS]     (default 1000000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
words=${1:-1000000}
runs=3

"$top/scripts/deps.sh" bench
"$top/scripts/build.sh" build >/dev/null
command -v npm >/dev/null && command -v node >/dev/null || {
  echo "peers.sh needs node and npm (Debian: apt-get install nodejs npm)" >&2; exit 1; }
bench="$top/build/bench"
app="$top/build/app"
work=$(mktemp -d /dev/shm/varn-peers.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t fortunes < <(find /usr/share/games/fortunes -maxdepth 1 -type f ! -name '*.dat' ! -name '*.u8' | sort)
"$bench/make_corpus" "$words" "$work/text.txt" "${fortunes[@]}"

echo "== installing markov-strings with npm"
(cd "$work" && npm install --no-audit --no-fund --silent markov-strings@3 >/dev/null)
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$work/node_modules/markov-strings/package.json" | head -1)

cat > "$work/learn.mjs" <<'JS'
import fs from 'node:fs';
import Markov from 'markov-strings';
const M = Markov.default ?? Markov;
const [text, out] = process.argv.slice(2);
const lines = fs.readFileSync(text, 'utf8').split('\n').filter((l) => l.trim() !== '');
const markov = new M({ stateSize: 2 });
markov.addData(lines);
fs.writeFileSync(out, JSON.stringify(markov.export()));
JS
cat > "$work/reply.mjs" <<'JS'
import fs from 'node:fs';
import Markov from 'markov-strings';
const M = Markov.default ?? Markov;
const [saved] = process.argv.slice(2);
const markov = new M();
markov.import(JSON.parse(fs.readFileSync(saved, 'utf8')));
try {
  console.log(markov.generate({ maxTries: 50 }).string);
} catch (e) {
  console.log('(no reply in 50 tries)');
}
JS

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

echo "== learning $words words (median of $runs runs)"
v=$("$bench/run_timed" --runs "$runs" --remove "$work/brain.dat" -- \
    "$app/varn-brain" learn --brain "$work/brain.dat" "$work/text.txt")
"$app/varn-brain" learn --brain "$work/brain.dat" "$work/text.txt" >/dev/null 2>&1 || true
m=$("$bench/run_timed" --runs "$runs" -- node "$work/learn.mjs" "$work/text.txt" "$work/markov.json")
vm=$(echo "$v" | field median_ms) mm=$(echo "$m" | field median_ms)
vr=$(echo "$v" | field max_rss_kb) mr=$(echo "$m" | field max_rss_kb)
vf=$(stat -c %s "$work/brain.dat") mf=$(stat -c %s "$work/markov.json")
printf '  varn-brain learn:        %9.1f ms, peak RSS %7d kB, file %10d bytes\n' "$vm" "$vr" "$vf"
printf '  markov-strings %-8s %9.1f ms, peak RSS %7d kB, file %10d bytes\n' "$version:" "$mm" "$mr" "$mf"
printf '  markov-strings / varn-brain: time %s x, RSS %s x, file %s x\n' \
  "$(ratio "$mm" "$vm")" "$(ratio "$mr" "$vr")" "$(ratio "$mf" "$vf")"

echo "== one reply from the saved brain (load and reply; median of $runs runs)"
line=$(sed -n 18p "$work/text.txt")
v=$("$bench/run_timed" --runs "$runs" -- "$app/varn-brain" reply --brain "$work/brain.dat" "$line")
m=$("$bench/run_timed" --runs "$runs" -- node "$work/reply.mjs" "$work/markov.json")
vm=$(echo "$v" | field median_ms) mm=$(echo "$m" | field median_ms)
printf '  varn-brain reply:        %9.1f ms\n' "$vm"
printf '  markov-strings:          %9.1f ms\n' "$mm"
printf '  markov-strings / varn-brain: %s x\n' "$(ratio "$mm" "$vm")"
echo "== machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(date -u '+%Y-%m-%d')"
