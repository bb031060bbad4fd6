#!/usr/bin/env bash
# The piped chat's system calls: varn-chat answering 10 000 piped lines
# under strace -c -f, less its start and end on an empty input, per line.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

lines=10000
echo "== system calls per piped line of varn-chat (strace -c -f over $lines lines, less an empty input)"
out=$("$top/bench/varn_chat_pipe.sh" --syscalls "$build" "$lines")
per=$(echo "$out" | head -1 | field syscalls_per_line)
echo "  $(echo "$out" | head -1)"
# The calls that make up most of a line.
echo "$out" | awk -v n="$lines" 'NR > 1 && $1 ~ /^[a-z_0-9]+$/ && $1 != "total" && $1 != "syscall" && $2 >= n / 10 {
  printf "    %-16s %8d calls, %5.2f a line\n", $1, $2, $2 / n }'
budget "system calls per piped line of varn-chat" "$per" 12
