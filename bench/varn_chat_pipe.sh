#!/usr/bin/env bash
# Times varn-chat answering piped lines (100 000 by default), with its data
# folder on a disk (the system's temporary folder) and, where there is one,
# on a memory file system: the difference is the journal's sync per line.
#   bench/varn_chat_pipe.sh [build folder] [lines]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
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

run() {  # $1: data folder
  local start end
  start=$(date +%s.%N)
  HOME=$work XDG_DOCUMENTS_DIR=$work/docs XDG_DATA_HOME=$1 "$chat" < "$work/lines.txt" > "$work/out.txt" 2>/dev/null
  end=$(date +%s.%N)
  local answered
  answered=$(grep -c '^  ' "$work/out.txt" || true)
  awk -v s="$start" -v e="$end" -v n="$answered" -v where="$2" \
    'BEGIN { printf "%-28s %7d lines answered in %6.1f s (%.0f lines per second)\n", where, n, e - s, n / (e - s) }'
}

run "$work/disk" "data folder on a disk:"
if [ -d /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/varn-bench-XXXXXX)
  run "$shm" "data folder in memory:"
fi
