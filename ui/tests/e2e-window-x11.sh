#!/bin/sh
# The chat window as a desktop user handles it, in a real X server (run it
# inside scripts/with-xvfb.sh, which provides DISPLAY and a 1024 x 768
# screen): zoomed, resized (the screen the largest of the handheld's sizes
# that fits, centred in a plain border; never smaller than 240 x 240),
# maximised, zoomed again with the keys; text
# pasted from the desktop's clipboard; Help and About opened by their
# underlined letters, the help box while the screen turns; text selected
# with the mouse and cut to the desktop's clipboard; a second start while it
# runs; the zoom that a double-scale desktop asks for. Every screenshot is
# checked (window_shot_check: the layout sound, the zoom pixel-sharp) and left
# in the output folder as a PNG to look at.
#
#   e2e-window-x11.sh APP_DIR WINDOW_SHOT_CHECK OUTPUT_DIR
#
# Exit 77 (skipped) when xdotool, xwd, xclip, xwininfo or xprop is missing.
set -u
app=$1
check=$2
out=$3

. "$(dirname "$0")/e2e-common.sh"
e2e_prepare "$out" "$app" xdotool xwd xclip xwininfo xprop
BROWSER=true
export BROWSER

chat_pid=
clip_pid=
cleanup() {
  [ -n "$chat_pid" ] && kill "$chat_pid" 2>/dev/null
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT INT TERM


# The desktop window's size, "W H".
window_size() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }
# wait_size W H [SW SH]: the window is W x H, and shows a screen of SW x SH
# (the window's size over the zoom unless given), centred: its corner is at
# (ox, oy) of the window.
wait_size() {
  tries=0
  until [ "$(window_size)" = "$1 $2" ]; do
    tries=$((tries + 1))
    [ $tries -gt 50 ] && fail "the window is $(window_size), not $1 $2"
    sleep 0.1
  done
  sw=${3:-$(($1 / zoom))}
  sh=${4:-$(($2 / zoom))}
  ox=$((($1 - sw * zoom) / 2))
  oy=$((($2 - sh * zoom) / 2))
  sleep 0.4  # the device lays out and paints the new screen
}
ox=0
oy=0
sw=
sh=

shots=0
# shot NAME CHECK [WANT]: a screenshot checked (layout, keys or ok) at the
# zoom, taken again (the program may still be painting) until the check's
# answer is WANT (0, the default: it holds; 1: it does not), for a few
# seconds at most. Returns 0 when it got that answer.
shot() {
  shots=$((shots + 1))
  name=$(printf '%02d-%s' "$shots" "$1")
  want=${3:-0}
  tries=0
  while :; do
    xwd -silent -id "$window" -out "$out/$name.xwd" || fail "no screenshot $name"
    result=$("$check" "$2" "$out/$name.xwd" "$out/$name.png" "$zoom" "${sw}x${sh}")
    status=$?
    rm -f "$out/$name.xwd"
    [ "$status" -eq "$want" ] && break
    [ "$status" -gt 1 ] && break
    tries=$((tries + 1))
    [ $tries -ge 25 ] && break
    sleep 0.2
  done
  echo "$name: $result"
  [ "$status" -eq "$want" ]
}
expect_layout() { shot "$1" layout || fail "$1: the layout is not sound"; }

# A tap at a point of the device's screen, through the zoom and the border.
tap() { xdotool mousemove --window "$window" $((ox + $1 * zoom + zoom / 2)) $((oy + $2 * zoom + zoom / 2)) click 1; }
# The soft keys of a screen of $1 x $2 at scale $3: QUIT left, MENU right.
tap_menu() { tap $(($1 * 3 / 4)) $(($2 - 13 * $3)); sleep 0.3; }
tap_quit() { tap $(($1 / 4)) $(($2 - 13 * $3)); }

# 1. A small screen at zoom 2: every pixel twice as large.
zoom=2
"$out/app/varn-engine" --screen 240x320 --zoom 2 >"$out/chat.log" 2>&1 &
chat_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^VARN Engine$' | head -1)
[ -n "$window" ] || fail "the chat window did not appear"
# At the top left, so that the X screen shows all of it however large.
xdotool windowmove "$window" 0 0
wait_size 480 640
wait_lines 1
expect_layout zoom2-240x320
# The frame goes into the window's own surface: no 3-D driver is loaded.
if grep -E 'libGL|libEGL|libgallium|_dri\.so|swrast' "/proc/$chat_pid/maps" >"$out/3d-driver.txt"; then
  fail "a 3-D driver is loaded: $(head -3 "$out/3d-driver.txt")"
fi

# 2. Text from the desktop's clipboard into the input box, sent with Enter.
printf 'pasted from the desktop' | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
clip_pid=$!
tries=0
until [ "$(xclip -selection clipboard -o 2>/dev/null)" = "pasted from the desktop" ]; do
  tries=$((tries + 1))
  [ $tries -gt 50 ] && fail "xclip did not take the clipboard"
  sleep 0.1
done
tap 120 283
xdotool key --window "$window" ctrl+v
sleep 0.3
expect_layout pasted
xdotool key --window "$window" Return
wait_lines 3
transcript | grep -qx 'user: pasted from the desktop' || fail "the pasted text was not sent"

# 2b. The older key for it, Shift+Insert, pastes the same text.
xdotool key --window "$window" shift+Insert
sleep 0.3
xdotool key --window "$window" Return
wait_lines 5
[ "$(transcript | grep -cx 'user: pasted from the desktop')" -eq 2 ] || fail "Shift+Insert did not paste"

# 2c. Text selected by dragging the pointer across the box (through the zoom)
# and cut with Ctrl+X: it is the desktop's clipboard now, and the box is empty.
xdotool type --window "$window" "dragged and cut"
sleep 0.3
xdotool mousemove --window "$window" $((3 * zoom)) $((283 * zoom)) mousedown 1
xdotool mousemove --window "$window" $((120 * zoom)) $((283 * zoom))
xdotool mousemove --window "$window" $((236 * zoom)) $((283 * zoom)) mouseup 1
sleep 0.2
xdotool key --window "$window" ctrl+x
tries=0
until [ "$(xclip -selection clipboard -o 2>/dev/null)" = "dragged and cut" ]; do
  tries=$((tries + 1))
  [ $tries -gt 50 ] && fail "the dragged selection did not reach the clipboard: $(xclip -selection clipboard -o 2>&1)"
  sleep 0.1
done
lines=$(transcript | wc -l)
xdotool key --window "$window" Return
sleep 0.5
[ "$(transcript | wc -l)" -eq "$lines" ] || fail "the cut text stayed in the box: $(transcript | tail -1)"

# 3. MENU, then H: the help box; behind it the soft keys look unusable.
shot menu-keys keys || fail "the soft keys do not look usable"
tap_menu 240 320 1
xdotool key --window "$window" h
sleep 0.5
shot help-by-h keys 1 || fail "H did not open the help box (or its soft keys look usable)"
[ "$(xdotool getwindowname "$window")" = "VARN Engine" ] || fail "the title changed with the help box open"
# Turned while it is open (the screen becomes 320 x 240): the box follows,
# and Enter still closes it.
xdotool windowsize "$window" 640 480
wait_size 640 480
shot help-turned keys 1 || fail "the help box did not stay open when the screen turned"
xdotool key --window "$window" Return
sleep 0.5
shot help-closed keys || fail "the help box did not close"
expect_layout help-closed-320x240
xdotool windowsize "$window" 480 640
wait_size 480 640
expect_layout turned-back-240x320

# 4. MENU, then A: the about box with its "ok" in the navigation bar.
tap_menu 240 320 1
xdotool key --window "$window" a
sleep 0.6
shot about-by-a about || fail "A did not open the about box full screen"
tap 222 13
sleep 0.5
shot about-closed ok 1 || fail "the about box's ok did not close it"

# 5. Resizing at zoom 2: the screen becomes the window's size / 2.
xdotool windowsize "$window" 800 480
wait_size 800 480
expect_layout resized-400x240

# 6. Ctrl+minus: zoom 1, the same screen, the window half as large.
xdotool key --window "$window" ctrl+minus
zoom=1
wait_size 400 240
expect_layout zoom1-400x240

# 7. Larger at zoom 1, then Ctrl+0: the zoom it started with (2); Ctrl+minus
# and Ctrl+plus go down and up from there.
xdotool windowsize "$window" 480 320
wait_size 480 320
expect_layout resized-480x320
xdotool key --window "$window" ctrl+0
zoom=2
wait_size 960 640
expect_layout zoom-reset-480x320
xdotool key --window "$window" ctrl+minus
zoom=1
wait_size 480 320
xdotool key --window "$window" ctrl+plus
zoom=2
wait_size 960 640
expect_layout zoom2-480x320

# 8. Maximised: the window fills the desktop; the screen is the largest of
# the handheld's that it holds at zoom 2 (512 x 384 is none): 480 x 320,
# centred in a border.
xdotool windowmove "$window" 0 0 windowsize "$window" 100% 100%
wait_size 1024 768 480 320
expect_layout maximised-480x320


# The zoom keys went to the desktop window alone: the box is still empty, so
# Enter sends nothing.
lines=$(transcript | wc -l)
xdotool key --window "$window" Return
sleep 0.5
[ "$(transcript | wc -l)" -eq "$lines" ] || fail "the zoom keys typed into the box: $(transcript | tail -1)"

# 9. A second start: no window appears (none is even mapped while it runs)
# and the first, minimised (unmapped, as a window manager keeps a minimised
# window), comes back and gets the keyboard focus back.
xdotool windowfocus "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')" 2>/dev/null
sleep 0.2
[ "$(xdotool getwindowfocus 2>/dev/null)" != "$window" ] || fail "the focus could not be moved off the window"
lines=$(transcript | wc -l)
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
before=$(visible)
xdotool windowunmap --sync "$window" || fail "the window could not be minimised"
sleep 0.3
"$out/app/varn-engine" --screen 240x320 >"$out/second.log" 2>&1 &
second=$!
most=0
while kill -0 "$second" 2>/dev/null; do
  n=$(visible)
  [ "$n" -gt "$most" ] && most=$n
done
wait "$second" || fail "the second start did not end with 0"
[ "$most" -le "$before" ] || fail "$((most - before)) more windows showed while the second start ran"
[ "$(transcript | wc -l)" -eq "$lines" ] || fail "the second start wrote to the transcript"
tries=0
until xwininfo -id "$window" | grep -q 'Map State: IsViewable'; do
  tries=$((tries + 1))
  [ $tries -gt 30 ] && fail "the minimised window did not come back"
  sleep 0.1
done
tries=0
until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; do
  tries=$((tries + 1))
  [ $tries -gt 30 ] && fail "the first window did not get the focus back"
  sleep 0.1
done
expect_layout after-second-start

# 10. QUIT ends the program.
tap_quit 480 320 2
wait_end "QUIT did not end the program" 100
[ $status -eq 0 ] || fail "the program did not end with 0"

# 11. The sizes a desktop user reaches from the double screen, at zoom 1:
# turned, widened, maximised (1024 x 768 shows 1024 x 640), sizes between
# the handheld's (700 x 500 shows 640 x 480), and one below the smallest
# (160 x 120: the window goes back to 240 x 240, which it never is below).
zoom=1
lines=$(transcript | wc -l)
"$out/app/varn-engine" --screen 480x640 --zoom 1 >"$out/chat.log" 2>&1 &
chat_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^VARN Engine$' | head -1)
[ -n "$window" ] || fail "the chat window did not appear at 480 x 640"
xdotool windowmove "$window" 0 0
wait_size 480 640
wait_lines $((lines + 1))
expect_layout zoom1-480x640
for size in "640 480" "800 480" "1024 768 1024 768 1024 640" "700 500 700 500 640 480" \
            "160 120 240 240 240 240" "480 640"; do
  set -- $size
  xdotool windowsize "$window" "$1" "$2"
  wait_size "${3:-$1}" "${4:-$2}" "${5:-}" "${6:-}"
  expect_layout "live-$1x$2-shows-${sw}x${sh}"
  if [ "$1" = 800 ]; then
    # The about box on the wide screen: full screen around its centred picture.
    tap_menu 800 480 2
    xdotool key --window "$window" a
    sleep 0.6
    shot about-800x480 about || fail "the about box does not fill the wide screen"
    tap 782 26
    sleep 0.5
    expect_layout about-closed-800x480
  fi
done
tap_quit 480 640 2
wait_end "QUIT did not end the program at 480 x 640" 100
[ $status -eq 0 ] || fail "the program did not end with 0"

# 12. No --zoom on a desktop whose settings ask for a double scale (Xft.dpi
# 192, as desktops set it): zoom 2.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192\n')" ||
  fail "cannot set the desktop's resources"
zoom=2
lines=$(transcript | wc -l)
"$out/app/varn-engine" --screen 240x320 >"$out/chat.log" 2>&1 &
chat_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^VARN Engine$' | head -1)
[ -n "$window" ] || fail "the chat window did not appear on the double-scale desktop"
xdotool windowmove "$window" 0 0
wait_size 480 640
wait_lines $((lines + 1))
expect_layout desktop-scale-2
tap_quit 240 320 1
wait_end "QUIT did not end the program on the double-scale desktop" 100
[ $status -eq 0 ] || fail "the program did not end with 0"
echo "ok: screenshots in $out"
