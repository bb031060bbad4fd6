#!/bin/sh
# Runs the device demo in a real X server (run it inside scripts/with-xvfb.sh,
# which provides DISPLAY): types "hi" into it with xdotool and
# checks the window's pixels (xwd dump) for the typed text and the heading.
# Leaves before.xwd, after.xwd and after.png in the output folder to look at.
#
#   xvfb-check.sh DEMO XWD_CHECK OUTPUT_DIR
#
# Exit 77 (skipped) when xdotool or xwd is missing.
set -u
demo=$1
check=$2
out=$3

for tool in xdotool xwd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool not installed"; exit 77; }
done
mkdir -p "$out"
rm -f "$out"/*.xwd "$out"/after.png

demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT INT TERM

SDL_VIDEODRIVER=x11 "$demo" --screen 480x640 >"$out/demo.log" 2>&1 &
demo_pid=$!

window=$(timeout 20 xdotool search --sync --name '^Key demo$' | head -1)
[ -n "$window" ] || { echo "the demo's window did not appear"; cat "$out/demo.log"; exit 1; }

# Bands in screen pixels on 480 x 640 (scale 2, navigation bar 52): the
# heading at 8..30 and the typed text at 60..90 base pixels below the bar.
typed="16 172 464 232"
heading="16 68 464 112"

# The first frame: heading drawn, nothing typed.
tries=0
until xwd -silent -id "$window" -out "$out/before.xwd" 2>/dev/null &&
      "$check" "$out/before.xwd" "$out/before.xwd" "$out/before.png" 0 0 0 0 $heading >/dev/null; do
  tries=$((tries + 1))
  [ $tries -gt 50 ] && { echo "the demo never painted its heading"; exit 1; }
  sleep 0.1
done

xdotool type --window "$window" "hi"

tries=0
until xwd -silent -id "$window" -out "$out/after.xwd" 2>/dev/null &&
      "$check" "$out/before.xwd" "$out/after.xwd" "$out/after.png" $typed $heading; do
  tries=$((tries + 1))
  [ $tries -gt 50 ] && { echo "the typed text did not appear where the demo draws it"; exit 1; }
  sleep 0.1
done
echo "ok: screenshot in $out/after.png"
