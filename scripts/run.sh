#!/usr/bin/env bash
# Installs what is missing, builds, and starts the chatterbot.
# Arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
"$top/scripts/build.sh" build
app="$top/build/app"
if [ -x "$app/varn-engine" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$app/varn-engine" "$@"
fi
if [ -x "$app/varn-engine" ]; then
  why="There is no display here"
else
  why="This version has no chat window yet"
fi
cat >&2 <<MSG
$why, so the chatterbot talks in this terminal: varn-chat
($app/varn-chat). Type a line and press Enter; Ctrl+D or Ctrl+C ends it and
saves what it learned. $app/varn-brain --help shows the brain file's tool.
MSG
exec "$app/varn-chat" "$@"
