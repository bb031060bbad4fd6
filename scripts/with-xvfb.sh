#!/bin/sh
# Runs a command inside a private X server (Xvfb on a free display, no TCP),
# with DISPLAY set (and XVFB_PID, for a test that ends the server itself),
# and stops the server afterwards. The command's exit code is the script's;
# 77 (a skipped test) when Xvfb is not installed. The screen is 1024 x 768
# unless XVFB_SCREEN says otherwise (WxHxDEPTH, such as 1024x600x24).
#
#   with-xvfb.sh LOG_FILE COMMAND [ARGUMENTS...]
set -u
log=$1
shift
command -v Xvfb >/dev/null 2>&1 || { echo "skip: Xvfb not installed"; exit 77; }

display_file=$(mktemp)
# -noreset: the server keeps what was set on it (the desktop's resources on
# the root window) when its last client leaves.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$display_file" 2>"$log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT INT TERM
tries=0
while [ ! -s "$display_file" ]; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && { echo "Xvfb did not start"; cat "$log"; exit 1; }
  sleep 0.1
done
DISPLAY=":$(cat "$display_file")"
XVFB_PID=$xvfb_pid
export DISPLAY XVFB_PID
"$@"
