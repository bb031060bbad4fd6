#!/usr/bin/env bash
# Regenerates device/core/unicode_tables.inc from the ICU on this machine.
# Only needed when moving to a newer Unicode version; the build uses the committed file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O1 "$here/gen-unicode-tables.cpp" -o "$tmp/gen" $(pkg-config --cflags --libs icu-uc)
"$tmp/gen" > "$here/../device/core/unicode_tables.inc"
