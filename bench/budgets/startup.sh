#!/usr/bin/env bash
# Start-up to the greeting: varn-chat with the 1M and the 3M brain in its
# data folder, timed from its start to its first line, less the fixed
# 500 ms pause before the greeting.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== start-up to the greeting (varn-chat, the brain in its data folder; less the 500 ms pause)"
for size in 1M 3M; do
  home="$work/home-$size"
  mkdir -p "$home/data/varn-engine"
  cp "$work/brain-$size.dat" "$home/data/varn-engine/brain.dat"
  out=$(HOME="$home" XDG_DATA_HOME="$home/data" XDG_DOCUMENTS_DIR="$home/docs" \
        "$bench/run_timed" --runs "$runs_big" --until-line -- "$app/varn-chat")
  ms=$(echo "$out" | head -1 | field median_ms)
  net=$(minus "$ms" 500)
  printf '  %s brain: greeting after %.1f ms (%s), %s ms past the pause\n' "$size" "$ms" "$(echo "$out" | tail -1)" "$net"
  limit=60; [ "$size" = 3M ] && limit=150
  budget "start-up to the greeting with the $size brain, less the 500 ms pause" "$(printf '%.1f' "$net")" "$limit" " ms"
done
