#!/usr/bin/env bash
# Measures the program against its performance budgets and prints every
# figure beside its floor, then one line per budget:
#   budget: <what> <figure> (limit <limit>): met | not met
# Builds what it needs (the default build, as ./scripts/run.sh makes it),
# installs the Debian packages of the benchmarks (the fortune files for the
# text, strace), makes the texts and brains, then runs the scripts in
# bench/budgets/, each a part with budgets of its own. Ends with 0 either way.
#   ./scripts/bench.sh [--quick] [PART...]
#     --quick   fewer runs of each program
#     PART      only these parts (learning, load, ...), as listed below
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export VARN_BENCH_QUICK=0
if [ "${1:-}" = --quick ]; then VARN_BENCH_QUICK=1; shift; fi

# The parts, in the order they run: bench/budgets/<part>.sh.
parts=(
  learning       # varn-brain learn beside a plain learner
  load           # a fresh varn-brain check beside a fresh read of the file
  engine         # a chat turn, the brain's bytes
  paint          # the chat view's paint, the avatar blend
  startup        # varn-chat to its greeting
  chat_syscalls  # system calls per piped line of varn-chat
  golden         # the brain file's bytes and the replies, unchanged
  others         # the other benchmarks, figures only
  irc            # varn-irc learning from a channel, figures only
  window         # the chat window: memory, first frame, resize, key
  web            # the web page in headless Chromium against the desktop build
)
[ $# -gt 0 ] && parts=("$@")

"$top/scripts/deps.sh" bench
"$top/scripts/build.sh" build >/dev/null
export VARN_BENCH_BUILD="$top/build"
app="$VARN_BENCH_BUILD/app"

# A memory-backed folder when there is one: the budgets are about the
# program's work, not the disk's (the brain file is synced on every save).
VARN_BENCH_WORK=$(mktemp -d /dev/shm/varn-bench.XXXXXX 2>/dev/null || mktemp -d)
export VARN_BENCH_WORK VARN_BENCH_BUDGETS="$VARN_BENCH_WORK/budgets"
trap 'rm -rf "$VARN_BENCH_WORK"' EXIT
: > "$VARN_BENCH_BUDGETS"

# The texts (one sentence a line, cut from the fortunes) and the 1M and 3M
# brains learned from them.
mapfile -t fortunes < <(find /usr/share/games/fortunes -maxdepth 1 -type f ! -name '*.dat' ! -name '*.u8' | sort)
for n in 100000 1000000 3000000; do
  "$VARN_BENCH_BUILD/bench/make_corpus" "$n" "$VARN_BENCH_WORK/text-$n.txt" "${fortunes[@]}"
done
: > "$VARN_BENCH_WORK/text-0.txt"
for size in 1M:1000000 3M:3000000; do
  "$app/varn-brain" learn --brain "$VARN_BENCH_WORK/brain-${size%%:*}.dat" "$VARN_BENCH_WORK/text-${size#*:}.txt" >/dev/null
done
rm -f "$VARN_BENCH_WORK"/brain-*.dat.*

for part in "${parts[@]}"; do
  if ! bash "$top/bench/budgets/$part.sh"; then
    echo "  ($part ended with an error)"
    echo "budget: $part could not be measured: not met" >> "$VARN_BENCH_BUDGETS"
  fi
done

echo "== machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(date -u '+%Y-%m-%d')"
cat "$VARN_BENCH_BUDGETS"
exit 0
