#!/bin/sh
# The chat program end to end in a real X server (run it inside
# scripts/with-xvfb.sh, which provides DISPLAY): starts it from a copy of
# the program folder, types two lines with xdotool, checks the answers in the
# transcript, checks that a second start only brings the first to the front,
# taps the QUIT soft key and checks the brain saved in the user's data
# folder. Leaves screen.png (the window after the chat) in the output folder
# to look at.
#
#   e2e-x11.sh APP_DIR XWD_CHECK OUTPUT_DIR
#
# Exit 77 (skipped) when xdotool or xwd is missing.
set -u
app=$1
check=$2
out=$3

. "$(dirname "$0")/e2e-common.sh"
e2e_prepare "$out" "$app" xdotool xwd
# The about box's web page goes to this stand-in for the browser.
BROWSER="$out/browser"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/browser-args"\n' "$out" > "$BROWSER"
chmod +x "$BROWSER"
export BROWSER

chat_pid=
cleanup() {
  [ -n "$chat_pid" ] && kill "$chat_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT INT TERM

"$out/app/varn-engine" --screen 240x320 --zoom 1 >"$out/chat.log" 2>&1 &
chat_pid=$!

window=$(timeout 20 xdotool search --sync --name '^VARN Engine$' | head -1)
[ -n "$window" ] || fail "the chat window did not appear"

# The desktop groups the window under the desktop entry's StartupWMClass and
# shows the program's icon.
if command -v xprop >/dev/null 2>&1; then
  xprop -id "$window" WM_CLASS | grep -q '"varn-engine"' || fail "the window's class is $(xprop -id "$window" WM_CLASS)"
  xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (64 x 64)' || fail "the window carries no 64-pixel icon"
fi

wait_lines 1   # the greeting: start-up learning is over
say() {
  xdotool type --window "$window" "$1"
  xdotool key --window "$window" Return
}
say "hello little robot"
wait_lines 3
say "!listwords"
wait_lines 5

transcript | sed -n 2p | grep -qx 'user: hello little robot' || fail "the first line was not echoed"
transcript | sed -n 3p | grep -q '^  [^ ]' || fail "the first line got no answer"
transcript | sed -n 4p | grep -qx 'user: !listwords' || fail "the command was not echoed"
transcript | sed -n 5p | grep -Eqx '  [0-9]+ known word\(s\)\.' || fail "!listwords was not answered"

# MENU, then About: the full-screen about box; a tap in it opens the web page,
# its "ok" closes it. (On 240 x 320: MENU at the bottom right, the pop-up's
# "About" above it, "ok" at the navigation bar's right end.)
xdotool mousemove --window "$window" 200 308 click 1
sleep 0.3
xdotool mousemove --window "$window" 185 281 click 1
# A tap in the about box starts the browser; taps before the box is up land
# on the chat view and do nothing.
tries=0
until [ -s "$out/browser-args" ]; do
  tries=$((tries + 1))
  [ $tries -gt 50 ] && fail "a tap in the about box did not start the browser"
  xdotool mousemove --window "$window" 120 200 click 1
  sleep 0.2
done
# The desktop window keeps the program's name while the box is open (the
# navigation bar inside shows the box's caption).
[ "$(xdotool getwindowname "$window")" = "VARN Engine" ] ||
  fail "the window's title became \"$(xdotool getwindowname "$window")\""
# "--" first, so that the address can never be read as the browser's option.
[ "$(cat "$out/browser-args")" = "$(printf -- '--\nhttps://varn-engine.example/')" ] ||
  fail "the browser got $(cat "$out/browser-args")"
xdotool mousemove --window "$window" 222 13 click 1
sleep 0.5

xwd -silent -id "$window" -out "$out/screen.xwd" || fail "no screenshot"
# The navigation bar across the top is drawn (its band is inked).
"$check" "$out/screen.xwd" "$out/screen.xwd" "$out/screen.png" 0 0 0 0 0 0 240 26 >/dev/null ||
  fail "the window is not drawn"

# A second start finds the first, brings it to the front and ends at once.
lines=$(transcript | wc -l)
timeout 20 "$out/app/varn-engine" --screen 240x320 >"$out/second.log" 2>&1
[ $? -eq 0 ] || fail "the second start did not end with 0"
[ "$(transcript | wc -l)" -eq "$lines" ] || fail "the second start wrote to the transcript"

# The QUIT soft key at the bottom left ends the program, which saves the brain.
xdotool mousemove --window "$window" 30 308 click 1
wait_end "QUIT did not end the program" 100
[ $status -eq 0 ] || fail "the program ended with $status"

[ ! -e "$out/app/brain.dat" ] || fail "the brain was saved beside the program"
# varn-brain finds the same brain by itself.
"$out/app/varn-brain" check || fail "the saved brain is not sound"
for word in hello little robot; do
  "$out/app/varn-brain" dump --brain "$brain" | grep -q "\"word\":\"$word\"" ||
    fail "the saved brain lacks \"$word\""
done
# A command is answered, never learned.
! "$out/app/varn-brain" dump --brain "$brain" | grep -q '"word":"listwords"' ||
  fail "the command was learned"
echo "ok: screenshot in $out/screen.png"
