#!/usr/bin/env bash
# Takes the README's pictures from the real chat program in a private X
# server: the chat view on the 240 x 320 and the 480 x 640 screen, and the
# about box, written to docs/. The brain is a scratch one, so the pictures
# show what a first conversation looks like; the answers differ from run to
# run.
#
#   scripts/screenshots.sh            builds, then writes docs/chat-240x320.png,
#                                     docs/chat-480x640.png, docs/about-480x640.png
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --inside ]; then
  "$top/scripts/deps.sh" test
  "$top/scripts/build.sh" build >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$top/scripts/with-xvfb.sh" "$work/xvfb.log" "$0" --inside "$work"
  exit
fi

work=$2
app="$top/build/app"
to_png="$top/build/device/demo/varn_device_xwd_check"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/docs"
export SDL_VIDEODRIVER=x11 LANG=C.UTF-8 BROWSER=true
mkdir -p "$HOME"

# Writes the window's picture to a PNG (the converter also checks that the
# navigation bar is drawn).
shoot() {
  xwd -silent -id "$window" -out "$work/shot.xwd"
  "$to_png" "$work/shot.xwd" "$work/shot.xwd" "$1" 0 0 0 0 0 0 "$2" 26 >/dev/null || true
  [ -s "$1" ] || { echo "no picture for $1" >&2; exit 1; }
  echo "wrote ${1#"$top"/}"
}

lines() { cat "$XDG_DOCUMENTS_DIR"/aichat/*.txt 2>/dev/null | wc -l; }
wait_lines() {
  for _ in $(seq 200); do
    [ "$(lines)" -ge "$1" ] && return
    sleep 0.1
  done
  echo "the chat did not reach $1 lines" >&2
  exit 1
}

for size in 240x320 480x640; do
  width=${size%x*}
  scale=$((width / 240))
  rm -rf "$XDG_DOCUMENTS_DIR" "$XDG_DATA_HOME"
  "$app/varn-engine" --screen "$size" --brain "$work/brain-$size.dat" >"$work/chat.log" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --name '^VARN Engine$' | head -1)
  wait_lines 1
  said=1
  for line in "hello little robot" "do you like long walks in the park" "tell me about the weather"; do
    xdotool type --window "$window" "$line"
    xdotool key --window "$window" Return
    said=$((said + 2))
    wait_lines "$said"
  done
  sleep 0.5
  shoot "$top/docs/chat-$size.png" "$width"
  if [ "$size" = 480x640 ]; then
    # MENU at the bottom right, then About just above it.
    xdotool mousemove --window "$window" $((200 * scale)) $((308 * scale)) click 1
    sleep 0.3
    xdotool mousemove --window "$window" $((185 * scale)) $((281 * scale)) click 1
    for _ in $(seq 100); do
      [ "$(xdotool getwindowname "$window")" = Dialog ] && break
      sleep 0.1
    done
    sleep 0.5
    shoot "$top/docs/about-$size.png" "$width"
    # The about box's "ok", then QUIT.
    xdotool mousemove --window "$window" $((222 * scale)) 13 click 1
    sleep 0.3
  fi
  xdotool mousemove --window "$window" $((30 * scale)) $((308 * scale)) click 1
  wait "$pid"
done
