# Sourced by the chat program's end-to-end scripts: the scratch program
# folder and user, the environment the program runs in, and the waits and
# failure report the scripts share.
#
#   e2e_prepare OUTPUT_DIR APP_DIR TOOL...
#
# Exits 77 (skipped) when a TOOL is missing. Afterwards the program is
# "$out/app/varn-engine", its brain "$brain" (in a scratch data folder), its
# transcripts in "$XDG_DOCUMENTS_DIR"/aichat, and the program's output is
# expected in "$out/chat.log". A script may set fail_label before failing.

e2e_prepare() {
  out=$1
  app=$2
  shift 2
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool not installed"; exit 77; }
  done
  rm -rf "$out"
  mkdir -p "$out/home/Documents" "$out/run"
  chmod 700 "$out/run"
  cp -r "$app" "$out/app"
  rm -f "$out/app/brain.dat" "$out/app/brain.dat.lock" "$out/app/portable"
  HOME="$out/home"
  XDG_DATA_HOME="$out/data"
  brain="$XDG_DATA_HOME/varn-engine/brain.dat"
  XDG_DOCUMENTS_DIR="$out/home/Documents"
  XDG_RUNTIME_DIR="$out/run"
  SDL_VIDEODRIVER=x11
  export HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR XDG_RUNTIME_DIR SDL_VIDEODRIVER
}

fail_label=
fail() {
  echo "FAIL$fail_label: $*"
  echo "--- program output"; cat "$out/chat.log" 2>/dev/null
  echo "--- transcript"; cat "$XDG_DOCUMENTS_DIR"/aichat/*.txt 2>/dev/null
  exit 1
}

transcript() { cat "$XDG_DOCUMENTS_DIR"/aichat/*.txt 2>/dev/null; }
# Waits (bounded) until the transcript has at least $1 lines.
wait_lines() {
  tries=0
  while [ "$(transcript | wc -l)" -lt "$1" ]; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && fail "the transcript never reached $1 lines"
    sleep 0.1
  done
}
# Waits (bounded: $2 tenths of a second, 150 by default) for the program
# to end; its exit code in $status. $1 says what failed otherwise.
wait_end() {
  tries=0
  while kill -0 "$chat_pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt "${2:-150}" ] && fail "${1:-the program did not end}"
    sleep 0.1
  done
  wait "$chat_pid"
  status=$?
  chat_pid=
}
