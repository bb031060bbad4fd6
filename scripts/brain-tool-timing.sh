#!/usr/bin/env bash
# Times every varn-brain command on a brain learned from a text of a million
# words (a 50 000-word vocabulary used as Zipf's law has it, sentences of 4
# to 20 words, as the engine benchmark makes them). Not part of the tests.
#   ./scripts/brain-tool-timing.sh [BUILD-FOLDER]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
tool=$build/app/varn-brain
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/million.txt" <<'PY'
import random, sys
rng = random.Random(2024)
letters = "abcdefghijklmnopqrstuvwxyz"
vocabulary = ["".join(rng.choice(letters) for _ in range(2 + rng.randrange(8))) for _ in range(50000)]
weights = [1.0 / (i + 1) for i in range(50000)]
cumulative = [0.0] * 50000
total = 0.0
for i, w in enumerate(weights):
    total += w
    cumulative[i] = total
with open(sys.argv[1], "w") as out:
    made = 0
    while made < 1_000_000:
        n = 4 + rng.randrange(17)
        words = rng.choices(vocabulary, cum_weights=cumulative, k=n)
        made += n
        out.write(" ".join(words) + ".\n")
PY

b=$work/brain.dat
run() {  # label, then the command; prints the wall time of one run
  local label=$1; shift
  local start end ms
  start=$(date +%s%N)
  "$@" > "$work/out" 2> "$work/err" || { echo "$label failed: $(cat "$work/err")" >&2; exit 1; }
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  printf '%-40s %4d.%03d s\n' "$label" $((ms / 1000)) $((ms % 1000))
}

run "learn (1 000 000 words)" "$tool" learn -b "$b" "$work/million.txt"
echo "brain: $(stat -c %s "$b") bytes, $("$tool" stats -b "$b" | head -1)"
run "check" "$tool" check -b "$b"
run "stats (health: 1 000 turns)" "$tool" stats -b "$b"
grep -E "chat turns|median" "$work/out" | sed 's/^/    /'
run "stats --json" "$tool" stats --json -b "$b"
run "reply --explain" "$tool" reply --explain -b "$b" "the words of a line"
run "dump" "$tool" dump -b "$b"
cp "$work/out" "$work/brain.jsonl"
run "import" "$tool" import -b "$work/copy.dat" "$work/brain.jsonl"
cmp "$b" "$work/copy.dat" && echo "    dump | import: byte-identical"
cp "$b" "$work/other.dat"
run "merge (the brain into a copy of itself)" "$tool" merge -b "$work/copy.dat" "$work/other.dat"
word=$(sed -n 2p "$work/brain.jsonl" | sed 's/.*"word":"\([^"]*\)".*/\1/')
run "forget (the first word)" "$tool" forget -b "$work/copy.dat" "$word"
run "prune --min-count 2" "$tool" prune -b "$work/copy.dat" --min-count 2
run "prune --max-words 5000" "$tool" prune -b "$work/copy.dat" --max-words 5000
for f in "$b" "$work/copy.dat"; do "$tool" check -b "$f"; done
echo "every result passes check"
