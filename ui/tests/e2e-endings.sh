#!/bin/sh
# How the chat program ends, in a real X server (run it inside
# scripts/with-xvfb.sh, which provides DISPLAY and XVFB_PID): starts it from
# a copy of the program folder, types a line, waits for the answer, ends it
# one way and checks the exit code and the saved brain.
#
#   e2e-endings.sh APP_DIR X11_CLOSE XWD_CHECK OUTPUT_DIR ENDING
#
# ENDING: sigterm, sigint, sighup (the signal to the program), close (the
# desktop window's close button), display (the X server killed), destroyed
# (another X client destroys the window, as xdotool's windowclose does: the
# program ends as when the display goes, saved, with 0), save-fails
# (brain.dat turned into a folder while it runs: the program says so in a
# message box, left as OUTPUT_DIR/save-fails.png, and ends with 1), kill9
# (killed with SIGKILL right after the answer shows: the line is in the
# journal, and the next start loads it and saves it into the brain),
# kill9-rested (the same, once the chat has rested and the brain was saved
# in the background: brain.dat itself holds the line), kill9-saving (a large
# brain, killed while its save in the background is being written: the next
# start removes the half-written file and loads the old brain and the
# journal, the line and the old words in it),
# unreadable (brain.dat is a folder from the start: a message box says so
# once, left as OUTPUT_DIR/unreadable.png; the chat goes on, SIGTERM ends it
# with 0 and the folder is left alone), damaged (brain.dat cut short: a
# message box tells what was recovered and where the original is kept),
# disk-full (the data folder on a small tmpfs that is filled while it runs:
# the message box names the full disk, brain.dat keeps its bytes, exit 1;
# skipped unless the test may mount one, as root), no-data-folder (the data
# folder cannot be made, run as the unprivileged user nobody when the test
# runs as root: a message box says once that nothing will be saved and why,
# the chat goes on, SIGTERM ends it with 0 and nothing is written).
# Exit 77 (skipped) when xdotool or xwd is missing.
set -u
app=$1
closer=$2
check=$3
out=$4
ending=$5

umount "$out/data" 2>/dev/null  # left by a run that was killed
. "$(dirname "$0")/e2e-common.sh"
e2e_prepare "$out" "$app" xdotool xwd
fail_label=" ($ending)"
# English texts and reasons, whatever the machine's language.
LC_ALL=C
export LC_ALL

chat_pid=
mounted=
scratch=
programs="$out/app"
run_as=
cleanup() {
  [ -n "$chat_pid" ] && kill -KILL "$chat_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  [ -n "$scratch" ] && chmod -R u+rwX "$scratch" 2>/dev/null && rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# The typed word as the journal holds it (UTF-16LE).
journal_word='z\x00e\x00b\x00r\x00a\x00f\x00i\x00s\x00h\x00'
has_word() { "$out/app/varn-brain" dump --brain "$brain" | grep -q "\"word\":\"$1\""; }
# Starts the program and waits (bounded) for its greeting: start-up
# learning is over.
start() {
  $run_as "$programs/varn-engine" --screen 240x320 >"$out/chat.log" 2>&1 &
  chat_pid=$!
  window=$(timeout 20 xdotool search --sync --name '^VARN Engine$' | head -1)
  [ -n "$window" ] || fail "the chat window did not appear"
  wait_lines "$1"
}

if [ "$ending" = disk-full ]; then
  mkdir -p "$XDG_DATA_HOME"
  { [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=256k,mode=0755 tmpfs "$XDG_DATA_HOME" 2>/dev/null; } ||
    { echo "skip: no small tmpfs can be mounted here"; exit 77; }
  mounted=$XDG_DATA_HOME
  mkdir -p "$(dirname "$brain")"
  for i in 1 2 3 4 5 6 7 8; do echo "the quick brown fox number jumps over the lazy dog $i"; done |
    "$out/app/varn-brain" learn -b "$brain" - >/dev/null || fail "no brain to start from"
  cp "$brain" "$out/brain-before"
fi
if [ "$ending" = no-data-folder ]; then
  # A folder of its own that every user can reach, wherever the build lies.
  scratch=$(mktemp -d)
  chmod 755 "$scratch"
  cp -r "$out/app" "$scratch/app"
  chmod -R a+rX "$scratch/app"
  mkdir -p "$scratch/home/Documents" "$scratch/run" "$scratch/closed"
  chmod 700 "$scratch/run"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$scratch/home" "$scratch/run" "$scratch/closed"
    run_as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  fi
  chmod 555 "$scratch/closed"
  programs="$scratch/app"
  HOME="$scratch/home"
  XDG_DATA_HOME="$scratch/closed/data"
  XDG_DOCUMENTS_DIR="$scratch/home/Documents"
  XDG_RUNTIME_DIR="$scratch/run"
fi
if [ "$ending" = kill9-saving ]; then
  # 150 000 words (6.9 MB): its save takes long enough to be caught at it.
  mkdir -p "$(dirname "$brain")"
  awk 'BEGIN { for (i = 0; i < 150000; i++) { w = "w"; n = i
                 do { w = w sprintf("%c", 97 + n % 26); n = int(n / 26) } while (n > 0)
                 printf "%s%s", w, (i % 4 == 3 ? "\n" : " ") } }' |
    "$out/app/varn-brain" learn -b "$brain" - >/dev/null || fail "no large brain to start from"
fi
if [ "$ending" = unreadable ] || [ "$ending" = damaged ] || [ "$ending" = no-data-folder ]; then
  if [ "$ending" = no-data-folder ]; then
    :
  elif [ "$ending" = unreadable ]; then
    mkdir -p "$brain"
  else
    mkdir -p "$(dirname "$brain")"
    for i in 1 2 3 4 5 6 7 8; do echo "the quick brown fox number jumps over the lazy dog $i"; done |
      "$out/app/varn-brain" learn -b "$brain" - >/dev/null || fail "no brain to damage"
    size=$(stat -c %s "$brain")
    truncate -s $((size * 2 / 3)) "$brain"
  fi
  start 1
  sleep 0.5  # the box painted and presented
  xwd -silent -id "$window" -out "$out/$ending.xwd" || fail "no screenshot"
  xdotool key --window "$window" Return
  # Told once: with the box closed, a typed line reaches the chat (another
  # box would take the keys).
  xdotool type --window "$window" "zebrafish"
  xdotool key --window "$window" Return
  wait_lines 3
  xwd -silent -id "$window" -out "$out/chat.xwd" || fail "no screenshot"
  # The box's left edge (a black line down the screen's first columns, where
  # the chat view has only its light gradient) shows while it is open and is
  # gone afterwards; its caption band is inked.
  "$check" "$out/chat.xwd" "$out/$ending.xwd" "$out/$ending.png" 0 60 2 200 6 28 234 46 >/dev/null ||
    fail "no message box about the $ending brain, or it stayed"
else
  start 1
  xdotool type --window "$window" "zebrafish"
  xdotool key --window "$window" Return
  wait_lines 3  # the echo and the answer
fi

expected=0
case $ending in
  sigterm | unreadable | damaged | no-data-folder) kill -TERM "$chat_pid" ;;
  sigint) kill -INT "$chat_pid" ;;
  sighup) kill -HUP "$chat_pid" ;;
  close) "$closer" "$window" || fail "the close request could not be sent" ;;
  display) kill "$XVFB_PID" ;;
  destroyed) xdotool windowclose "$window" || fail "the window could not be destroyed" ;;
  kill9-rested)
    # The background save comes a few seconds after the last line; it starts
    # a fresh journal, so the line is then in brain.dat itself.
    tries=0
    until [ -f "$brain" ] && ! LC_ALL=C grep -qaP "$journal_word" "$brain.journal" 2>/dev/null; do
      tries=$((tries + 1))
      [ $tries -gt 40 ] && fail "the brain was not saved while the chat rested"
      sleep 0.25
    done
    kill -KILL "$chat_pid"
    wait "$chat_pid"
    chat_pid=
    "$out/app/varn-brain" check --brain "$brain" >/dev/null || fail "the brain saved in the background is not sound"
    has_word zebrafish || fail "the brain saved in the background lacks the line"
    lines=$(transcript | wc -l)
    start $((lines + 1))
    kill -TERM "$chat_pid"
    ;;
  kill9-saving)
    # Killed once the background save's new file is there. A save seen too
    # late (done before it was looked at, or between the look and the kill)
    # gives another line and another try.
    caught=
    running=yes
    for word in zebrafish yakfish xenofish wolffish vervefish; do
      if [ "$word" != zebrafish ]; then
        lines=$(transcript | wc -l)
        [ -n "$running" ] || start $((lines + 1))
        lines=$(transcript | wc -l)
        running=yes
        xdotool type --window "$window" "$word"
        xdotool key --window "$window" Return
        wait_lines $((lines + 2))
      fi
      in_journal=$(printf '%s' "$word" | sed 's/./&\\x00/g')
      tries=0
      while :; do
        if ls "$brain".new-* >/dev/null 2>&1; then
          kill -KILL "$chat_pid"
          wait "$chat_pid"
          chat_pid=
          running=
          ls "$brain".new-* >/dev/null 2>&1 && caught=$word
          break
        fi
        # Saved already: the journal began afresh without the line.
        LC_ALL=C grep -qaP "$in_journal" "$brain.journal" 2>/dev/null || break
        tries=$((tries + 1))
        [ $tries -gt 4000 ] && fail "no background save began"
        sleep 0.002
      done
      [ -n "$caught" ] && break
    done
    [ -n "$caught" ] || fail "no kill fell inside a background save"
    # The half-written new file is all the save left; the old brain is whole.
    "$out/app/varn-brain" check --brain "$brain" >/dev/null || fail "brain.dat is not whole after the kill"
    lines=$(transcript | wc -l)
    start $((lines + 1))
    ls "$brain".new-* >/dev/null 2>&1 && fail "the killed save's new file was not removed at the next start"
    kill -TERM "$chat_pid"
    ;;
  kill9)
    kill -KILL "$chat_pid"
    wait "$chat_pid"
    chat_pid=
    # The answered line is in the journal (UTF-16LE), synced before the answer.
    LC_ALL=C grep -qaP "$journal_word" "$brain.journal" ||
      fail "the journal lacks the answered line"
    # The next start loads it: after its greeting, a normal end saves it.
    lines=$(transcript | wc -l)
    start $((lines + 1))
    kill -TERM "$chat_pid"
    ;;
  save-fails | disk-full)
    expected=1
    if [ "$ending" = save-fails ]; then
      rm -f "$brain"
      mkdir -p "$brain"
    else
      # Every block taken: the save's new file cannot be written.
      dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null
    fi
    kill -TERM "$chat_pid"
    # The message box says why, on the device's screen.
    tries=0
    until xwd -silent -id "$window" -out "$out/$ending.xwd" 2>/dev/null &&
          grep -q "not saved" "$out/chat.log" 2>/dev/null; do
      tries=$((tries + 1))
      [ $tries -gt 100 ] && fail "no word of the failed save"
      sleep 0.1
    done
    sleep 0.5  # the box painted and presented
    xwd -silent -id "$window" -out "$out/$ending.xwd" || fail "no screenshot"
    # Its caption band (below the navigation bar) is inked.
    "$check" "$out/$ending.xwd" "$out/$ending.xwd" "$out/$ending.png" 0 0 0 0 6 28 234 46 >/dev/null ||
      fail "the message box is not drawn"
    kill -0 "$chat_pid" 2>/dev/null || fail "the program ended before the box was answered"
    xdotool key --window "$window" Return
    ;;
  *) echo "unknown ending $ending"; exit 2 ;;
esac
wait_end
[ "$status" -eq "$expected" ] || fail "the program ended with $status, not $expected"

if [ "$ending" = no-data-folder ]; then
  [ -z "$(ls -A "$scratch/closed")" ] || fail "something was written where the data folder should be"
  said="varn-engine: The brain cannot be kept: cannot make $XDG_DATA_HOME/varn-engine: Permission denied"
  [ "$(grep -c "$said" "$out/chat.log")" -eq 1 ] || fail "the reason was not said once"
  grep -q "not saved\|cannot be guarded\|journal" "$out/chat.log" && fail "more was said than that nothing is kept"
  echo "ok: no-data-folder told in $out/no-data-folder.png, ended with 0, nothing written"
  exit 0
fi
if [ "$ending" = kill9-saving ]; then
  has_word "$caught" || fail "the brain lacks the line answered before the kill"
  has_word wfxni || fail "the brain lost the old words"
  ls "$brain".new-* >/dev/null 2>&1 && fail "a new file was left beside the brain"
  echo "ok: kill9-saving killed inside the background save after \"$caught\"; the next start kept it and the old words"
  exit 0
fi
if [ "$ending" = unreadable ]; then
  [ -d "$brain" ] && [ -z "$(ls -A "$brain")" ] || fail "the folder in the brain's place was touched"
  echo "ok: unreadable told in $out/unreadable.png, ended with 0, nothing saved over it"
  exit 0
fi
if [ "$ending" = damaged ]; then
  [ -s "$brain.damaged" ] || fail "the damaged original was not kept"
fi
if [ "$ending" = disk-full ]; then
  cmp -s "$brain" "$out/brain-before" || fail "brain.dat changed"
  grep -q "No space left on device" "$out/chat.log" || fail "the reason is not the full disk"
  echo "ok: disk-full ended with 1, brain.dat as it was; the message box is in $out/disk-full.png"
  exit 0
fi
if [ "$ending" = save-fails ]; then
  [ -d "$brain" ] || fail "the folder in the brain's place was replaced"
  grep -q "brain.dat" "$out/chat.log" || fail "the reason does not name the brain file"
  [ -z "$(ls -A "$brain")" ] || fail "something was written into the folder"
  echo "ok: $ending ended with 1; the message box is in $out/save-fails.png"
  exit 0
fi
"$out/app/varn-brain" check --brain "$brain" >/dev/null || fail "the saved brain is not sound"
has_word zebrafish || fail "the saved brain lacks the typed word"
echo "ok: $ending saved the typed word and ended with $status"
