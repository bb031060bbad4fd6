#!/usr/bin/env bash
# Painting at 480 x 640 (Google Benchmark, median of 5): the chat view's
# paint, and the avatar blend against a memcpy of its pixels.
. "$(dirname "$0")/common.sh"

echo "== painting at 480 x 640 (Google Benchmark)"
json=$("$bench/ui_bench" --benchmark_filter='^BM_PaintChatView$' --benchmark_repetitions=5 \
       --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
paint=$(gb "$json" BM_PaintChatView_median real_time)
printf '  chat view paint: %.0f us (median of 5)\n' "$paint"
budget "chat view paint at 480 x 640" "$(awk -v p="$paint" 'BEGIN { printf "%.2f", p / 1000 }')" 1.5 " ms"

json=$("$bench/ui_bench" --benchmark_filter='^BM_(BlendAvatar|MemcpyAvatarPixels)$' --benchmark_repetitions=5 \
       --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
blend=$(gb "$json" BM_BlendAvatar_median real_time)
copy=$(gb "$json" BM_MemcpyAvatarPixels_median real_time)
br=$(ratio "$blend" "$copy")
printf '  avatar blend: %.0f us, memcpy of its pixels: %.1f us = %s x\n' "$blend" "$copy" "$br"
budget "avatar blend, times a memcpy of its pixels" "$br" 3
