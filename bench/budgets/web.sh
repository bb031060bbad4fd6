#!/usr/bin/env bash
# The web page (build-web, scripts/web.sh) in headless Chromium
# (bench/web_bench.py) against the desktop build: the first frame after a
# reload from the browser's cache; a chat turn, a line to its answer in the
# transcript, in the page and in the desktop program on the headless screen
# (ui/tests/web_reference_shot.cpp, its brain in the memory-backed folder);
# learning 100 000 words with bench/learn_words built for both; the page's
# whole download, gzip'ed.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== the web page in headless Chromium (build-web, scripts/web.sh): the first frame after a reload"
echo "   from the browser's cache; a chat turn (line to answer in the transcript) in the page and in"
echo "   the desktop build (the same program on the headless screen, brain in the memory-backed"
echo "   folder); learning 100 000 words (bench/learn_words in the page and on the desktop); the"
echo "   page's whole download, gzip'ed"
"$top/scripts/deps.sh" test >/dev/null
"$top/scripts/web.sh" build >/dev/null
PATH="/usr/bin:$PATH" NODE_PATH=/usr/share/nodejs cmake --build "$top/build-web" --target learn_words >/dev/null
head -50 "$work/text-100000.txt" >"$work/turns.txt"
web=$(/usr/bin/python3 "$top/bench/web_bench.py" "$top/build-web/page" "$top/build-web/bench-page" \
      "$work/turns.txt" "$work/text-100000.txt" "$runs_big")
mkdir -p "$work/turns/home" "$work/turns/data" "$work/turns/docs" "$work/turns/run" "$work/turns/app"
chmod 700 "$work/turns/run"
# The reference tool runs from a program folder, beside the shipped files.
cp -r "$app/strings" "$app"/*.gif "$build/ui/web_reference_shot" "$work/turns/app/"
native_turn=$(HOME="$work/turns/home" XDG_DATA_HOME="$work/turns/data" XDG_DOCUMENTS_DIR="$work/turns/docs" \
  XDG_RUNTIME_DIR="$work/turns/run" LANG=C.UTF-8 "$work/turns/app/web_reference_shot" --turns 480x640 "$work/turns.txt" |
  sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
native_learn=$(for _ in $(seq "$runs_big"); do "$bench/learn_words" "$work/text-100000.txt"; done |
  field learn_ms | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
frame=$(echo "$web" | field first_frame_ms)
web_turn=$(echo "$web" | field turn_ms)
web_learn=$(echo "$web" | field learn_ms)
download=$(echo "$web" | field download_gzip)
printf '  first frame %.1f ms; chat turn %.3f ms (desktop %.3f ms); learning 100k words %.1f ms (desktop %.1f ms)\n' \
  "$frame" "$web_turn" "$native_turn" "$web_learn" "$native_learn"
printf '  download %d bytes gzip'"'"'ed\n' "$download"
budget "the page's first frame after a reload from the cache" "$frame" 500 " ms"
budget "a chat turn in the page, times the desktop build's" "$(ratio "$web_turn" "$native_turn")" 2
budget "learning 100 000 words in the page, times the desktop build's" "$(ratio "$web_learn" "$native_learn")" 2
budget "the page's whole download, gzip'ed" "$(awk -v d="$download" 'BEGIN { printf "%.2f", d / 1048576 }')" 1 " MB"

