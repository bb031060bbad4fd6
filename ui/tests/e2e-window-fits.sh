#!/bin/sh
# The first window on a desktop too small for it (run it inside
# scripts/with-xvfb.sh with XVFB_SCREEN=1024x600x24): whatever screen and
# zoom are asked for, the window fits; the zoom steps down first, then the
# screen (480 x 640 becomes 240 x 320), and standard error says so. Each
# window's screenshot is checked (window_shot_check layout) and left in the
# output folder as a PNG. A --screen of another size is refused with one
# line and exit code 2, before any window.
#
#   e2e-window-fits.sh APP_DIR WINDOW_SHOT_CHECK OUTPUT_DIR
#
# Exit 77 (skipped) when xdotool, xwd or xwininfo is missing.
set -u
app=$1
check=$2
out=$3

. "$(dirname "$0")/e2e-common.sh"
e2e_prepare "$out" "$app" xdotool xwd xwininfo

chat_pid=
cleanup() {
  [ -n "$chat_pid" ] && kill "$chat_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT INT TERM

root=$(xwininfo -root | sed -n 's/.*geometry \([0-9]*x[0-9]*\).*/\1/p')
[ "$root" = 1024x600 ] || fail "the desktop is $root, not 1024x600"

# fits NAME SCREEN ZOOM ARGUMENTS...: started with the arguments, the window
# shows SCREEN at ZOOM, wholly on the desktop, and the reason is said once
# when that is not what was asked for.
lines=0
fits() {
  name=$1 screen=$2 zoom=$3
  shift 3
  "$out/app/varn-engine" "$@" >"$out/chat.log" 2>&1 &
  chat_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^VARN Engine$' | head -1)
  [ -n "$window" ] || fail "$name: the chat window did not appear"
  lines=$((lines + 1))
  wait_lines "$lines"
  sleep 0.3
  geometry=$(xwininfo -id "$window")
  w=$(echo "$geometry" | sed -n 's/.*Width: //p')
  h=$(echo "$geometry" | sed -n 's/.*Height: //p')
  x=$(echo "$geometry" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(echo "$geometry" | sed -n 's/.*Absolute upper-left Y: *//p')
  sw=${screen%x*} sh=${screen#*x}
  [ "$w" -eq $((sw * zoom)) ] && [ "$h" -eq $((sh * zoom)) ] ||
    fail "$name: the window is ${w}x$h, not $screen at zoom $zoom"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1024 ] && [ $((y + h)) -le 600 ] ||
    fail "$name: the window (${w}x$h at $x,$y) is not wholly on the desktop"
  xwd -silent -id "$window" -out "$out/$name.xwd" || fail "$name: no screenshot"
  "$check" layout "$out/$name.xwd" "$out/$name.png" "$zoom" "$screen" || fail "$name: the layout is not sound"
  rm -f "$out/$name.xwd"
  kill -TERM "$chat_pid"
  wait_end "$name: the program did not end" 100
  [ "$status" -eq 0 ] || fail "$name: the program ended with $status"
  said=$(grep -c 'does not fit the desktop' "$out/chat.log")
  if [ "$screen $zoom" != "$asked" ]; then
    [ "$said" -eq 1 ] || fail "$name: the smaller window was not said once: $(cat "$out/chat.log")"
  else
    [ "$said" -eq 0 ] || fail "$name: a window that fits was said not to"
  fi
  echo "$name: $screen at zoom $zoom; $(cat "$out/chat.log")"
}

for size in 10x10 1024x768 160x120; do
  "$out/app/varn-engine" --screen "$size" >"$out/refused.out" 2>"$out/refused.err"
  status=$?
  [ "$status" -eq 2 ] || fail "--screen $size ended with $status, not 2"
  [ "$(wc -l <"$out/refused.err")" -eq 1 ] && [ ! -s "$out/refused.out" ] ||
    fail "--screen $size was not refused in one line: $(cat "$out/refused.err")"
  echo "--screen $size: $(cat "$out/refused.err")"
done

asked="480x640 1"; fits default 240x320 1
asked="480x640 2"; fits double-zoomed 240x320 1 --screen 480x640 --zoom 2
asked="240x320 2"; fits small-zoomed 240x320 1 --screen 240x320 --zoom 2
asked="800x480 1"; fits wide 800x480 1 --screen 800x480 --zoom 1
echo "ok: screenshots in $out"
