#!/usr/bin/env bash
# Times varn-chat answering piped lines (100 000 by default), with its data
# folder on a disk (the system's temporary folder) and, where there is one,
# on a memory file system: the difference is the journal's sync per line.
# With --syscalls, counts instead the system calls varn-chat makes for each
# line, with strace -c -f over the lines and over an empty input (its start
# and end alone), the data folder in memory where it can be:
#   syscalls_per_line=<(calls for the lines - calls for no line) / lines>
# followed by strace's table for the lines (call, count).
#   bench/varn_chat_pipe.sh [--syscalls] [build folder] [lines]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
syscalls=0
if [ "${1:-}" = --syscalls ]; then syscalls=1; shift; fi
build=${1:-$top/build}
lines=${2:-100000}
chat=$build/app/varn-chat
[ -x "$chat" ] || { echo "no $chat: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${shm:-}" ] && rm -rf "$shm"' EXIT
awk -v n="$lines" -v seed=7 'BEGIN {
  split("the cat sat on a mat why not big red ball runs fast yes no sun", w, " ")
  srand(seed)
  for (i = 0; i < n; i++) {
    line = ""
    for (k = 0; k < 6; k++) line = line w[int(rand() * 16) + 1] " "
    print line
  }
}' > "$work/lines.txt"

# chat DATA-FOLDER [COMMAND...]: varn-chat on the lines, through COMMAND.
chat() {
  local data=$1
  shift
  HOME=$work XDG_DOCUMENTS_DIR=$work/docs XDG_DATA_HOME=$data "$@" "$chat" < "$work/lines.txt" > "$work/out.txt" 2>/dev/null
}

run() {  # $1: data folder
  local start end
  start=$(date +%s.%N)
  chat "$1"
  end=$(date +%s.%N)
  local answered
  answered=$(grep -c '^  ' "$work/out.txt" || true)
  awk -v s="$start" -v e="$end" -v n="$answered" -v where="$2" \
    'BEGIN { printf "%-28s %7d lines answered in %6.1f s (%.0f lines per second)\n", where, n, e - s, n / (e - s) }'
}

if [ -d /dev/shm ]; then shm=$(mktemp -d /dev/shm/varn-bench-XXXXXX); fi

if [ "$syscalls" = 1 ]; then
  command -v strace >/dev/null || { echo "--syscalls needs strace" >&2; exit 1; }
  data=${shm:-$work/disk}
  # total_calls TABLE: the calls of strace's total row.
  total_calls() { awk '$1 == "total" { print $2 }' "$1"; }
  chat "$data" strace -c -f -U name,calls -o "$work/lines.strace"
  answered=$(grep -c '^  ' "$work/out.txt" || true)
  [ "$answered" -ge "$lines" ] || { echo "varn-chat answered $answered of $lines lines" >&2; exit 1; }
  rm -rf "$data" "$work/docs"
  mkdir -p "$data"
  mv "$work/lines.txt" "$work/all-lines.txt"
  : > "$work/lines.txt"
  chat "$data" strace -c -f -U name,calls -o "$work/empty.strace"
  with=$(total_calls "$work/lines.strace") without=$(total_calls "$work/empty.strace")
  awk -v a="$with" -v b="$without" -v n="$lines" \
    'BEGIN { printf "syscalls_per_line=%.2f calls=%d start_and_end=%d lines=%d\n", (a - b) / n, a, b, n }'
  cat "$work/lines.strace"
  exit 0
fi

run "$work/disk" "data folder on a disk:"
if [ -n "${shm:-}" ]; then run "$shm" "data folder in memory:"; fi
