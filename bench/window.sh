#!/usr/bin/env bash
# The chat window's budgets, measured from outside in a private X server
# (scripts/with-xvfb.sh, 1024 x 768) as a user meets them, each run a fresh
# process (bench/window_probe, medians):
#   - memory when idle: the proportional set size (Pss) of varn-engine once
#     its first frame has shown and start-up is over, and no 3-D driver mapped;
#   - exec to the first frame on the screen;
#   - resize (480 x 640 to 640 x 480) to the window repainted at its new
#     size, against bench/sdl_window_floor, the least SDL2 program that shows
#     a window through its surface, run the same way, alternating;
#   - key to the input box repainted, against the figure of the window before
#     it drew into its own surface (SDL's renderer with a texture).
# Prints the figures, then one line per budget:
#   budget: <what> <figure> (limit <limit>): met | not met
#
#   bench/window.sh [build folder] [rounds]     (inside scripts/with-xvfb.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-5}
probe=$build/bench/window_probe
floor=$build/bench/sdl_window_floor
app=$build/app/varn-engine
for program in "$probe" "$floor" "$app"; do
  [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run inside scripts/with-xvfb.sh" >&2; exit 1; }

# The key figure of the window that drew through SDL's renderer (a streaming
# texture, the whole frame every time), measured with this script's probe
# on 2026-12-25 on a 15-core Xeon under Xvfb: the limit for "unchanged or
# better".
renderer_key_ms=3.45

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fresh user for every run of the window: an empty data folder (the brain
# learns the built-in texts), its own documents and runtime folders.
fresh_user() {
  rm -rf "$work/user"
  mkdir -p "$work/user/home/Documents" "$work/user/run"
  chmod 700 "$work/user/run"
}
export SDL_VIDEODRIVER=x11 HOME="$work/user/home" XDG_DATA_HOME="$work/user/data" \
       XDG_DOCUMENTS_DIR="$work/user/home/Documents" XDG_RUNTIME_DIR="$work/user/run"

# The probe's points: the first frame shows the navigation bar's blue at the
# top right; the key "x" lands in the input box (rows 546 to 586 of the
# 480 x 640 screen), the floor's in its grey band; the resize is repainted
# when the new top-right pixel is blue.
probe_app() {
  fresh_user
  "$probe" 1 1500 479,0 1C3F94 4,548,470,36 640x480 -- "$app" --screen 480x640 --zoom 1
}
probe_floor() {
  "$probe" 1 300 479,0 1C3F94 4,596,472,30 640x480 -- "$floor" 480 640
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$work/app.txt"
: > "$work/floor.txt"
gl=0
for _ in $(seq "$rounds"); do
  probe_app >> "$work/app.txt"
  probe_floor >> "$work/floor.txt"
done
for f in first_frame_ms pss_kb key_ms resize_ms; do
  eval "app_$f=\$(field $f < \"\$work/app.txt\" | median)"
  eval "floor_$f=\$(field $f < \"\$work/floor.txt\" | median)"
done
grep -q 'gl=1' "$work/app.txt" && gl=1

echo "== the window (varn-engine --screen 480x640 --zoom 1, fresh each time; medians of $rounds)"
printf '  first frame after exec: %.1f ms (the least SDL2 window: %.1f ms)\n' "$app_first_frame_ms" "$floor_first_frame_ms"
printf '  idle memory (Pss): %.1f MB (the least SDL2 window: %.1f MB); 3-D driver mapped: %s\n' \
  "$(awk -v k="$app_pss_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$floor_pss_kb" 'BEGIN { print k / 1024 }')" \
  "$([ "$gl" = 1 ] && echo yes || echo no)"
resize_ratio=$(awk -v a="$app_resize_ms" -v b="$floor_resize_ms" 'BEGIN { printf "%.2f", a / b }')
printf '  resize to 640 x 480, repainted: %.2f ms, the least SDL2 window %.2f ms = %s x\n' \
  "$app_resize_ms" "$floor_resize_ms" "$resize_ratio"
printf '  key to the input box repainted: %.2f ms (the least SDL2 window: %.2f ms; through the renderer: %s ms)\n' \
  "$app_key_ms" "$floor_key_ms" "$renderer_key_ms"

budget() {  # WHAT FIGURE LIMIT [UNIT]: met when FIGURE <= LIMIT
  local verdict
  verdict=$(awk -v f="$2" -v l="$3" 'BEGIN { print (f <= l) ? "met" : "not met" }')
  echo "budget: $1 $2${4:-} (limit $3${4:-}): $verdict"
}
budget "window's idle memory (Pss)" "$(awk -v k="$app_pss_kb" 'BEGIN { printf "%.1f", k / 1024 }')" 40 " MB"
budget "window's 3-D driver libraries mapped" "$gl" 0
budget "window's exec to first frame" "$(printf '%.1f' "$app_first_frame_ms")" 40 " ms"
budget "window's resize to repainted, times the least SDL2 window" "$resize_ratio" 1.2
budget "window's key to repaint" "$(printf '%.2f' "$app_key_ms")" "$renderer_key_ms" " ms"
