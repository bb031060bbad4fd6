#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the main build (gcc, warnings as errors) and its whole suite;
#   2. an address + undefined-behaviour sanitizer build (clang) with the
#      fuzzers, each fuzzer running for a bounded time;
#   3. a thread-sanitizer build of the threaded parts;
#   4. the web page (emscripten) in a headless Chromium.
# Build trees: build/, build-asan/, build-tsan/, build-web/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/deps.sh" test
jobs=$(nproc)

echo "== main build =="
"$top/scripts/build.sh" build -DVARN_WERROR=ON
ctest --test-dir build --output-on-failure --parallel "$jobs" --label-exclude fuzz

echo "== address and undefined-behaviour sanitizers, fuzzers =="
CC=clang CXX=clang++ "$top/scripts/build.sh" build-asan -DVARN_WERROR=ON -DVARN_BENCH=OFF \
  -DVARN_SANITIZE='address;undefined' -DVARN_FUZZ=ON
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

echo "== thread sanitizer =="
CC=clang CXX=clang++ "$top/scripts/build.sh" build-tsan -DVARN_WERROR=ON -DVARN_BENCH=OFF \
  -DVARN_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" \
  --label-regex threads

echo "== the web page in headless Chromium =="
"$top/scripts/web.sh" build
/usr/bin/python3 "$top/ui/tests/web_page_test.py" "$top/build-web/page" "$top/build/ui/web_reference_shot" \
  "$top/build/app/varn-brain"

echo "All tests passed."
