#!/usr/bin/env bash
# Painting at 480 x 640 (Google Benchmark): the chat view's paint (median of
# 5), and the avatar blend against a memcpy of its pixels, the median of
# several rounds, each round a process of its own.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== painting at 480 x 640 (Google Benchmark)"
json=$("$bench/ui_bench" --benchmark_filter='^BM_PaintChatView$' --benchmark_repetitions=5 \
       --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
paint=$(gb "$json" BM_PaintChatView_median real_time)
printf '  chat view paint: %.0f us (median of 5)\n' "$paint"
budget "chat view paint at 480 x 640" "$(awk -v p="$paint" 'BEGIN { printf "%.2f", p / 1000 }')" 1.5 " ms"

rounds=$runs_mid
ratios=()
for ((r = 1; r <= rounds; r++)); do
  json=$("$bench/ui_bench" --benchmark_filter='^BM_(BlendAvatar|MemcpyAvatarPixels)$' --benchmark_format=json 2>/dev/null)
  blend=$(gb "$json" BM_BlendAvatar real_time)
  copy=$(gb "$json" BM_MemcpyAvatarPixels real_time)
  ratios+=("$(ratio "$blend" "$copy")")
  printf '  round %d: avatar blend %.1f us, memcpy of its pixels %.1f us = %s x\n' "$r" "$blend" "$copy" "${ratios[-1]}"
done
br=$(printf '%.2f' "$(median "${ratios[@]}")")
echo "  avatar blend, median of $rounds rounds: $br x"
budget "avatar blend, times a memcpy of its pixels (median of $rounds rounds)" "$br" 3
