#!/usr/bin/env bash
# Installs what is missing, builds, and starts the chatterbot: the chat
# window on a desktop, the terminal chat without a display.
# Arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
"$top/scripts/build.sh" build
app="$top/build/app"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app/varn-engine" "$@"
fi
cat >&2 <<MSG
There is no display here, so the chatterbot talks in this terminal: varn-chat
($app/varn-chat). Type a line and press Enter; Ctrl+D or Ctrl+C ends it and
saves what it learned, in ${XDG_DATA_HOME:-~/.local/share}/varn-engine/brain.dat
(a rebuild keeps it). On a desktop, $app/varn-engine opens the chat window;
$app/varn-brain --help shows the brain file's tool.
MSG
exec "$app/varn-chat" "$@"
