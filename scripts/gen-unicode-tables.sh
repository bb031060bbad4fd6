#!/usr/bin/env bash
# Regenerates the device's Unicode tables: device/core/unicode_tables.inc from
# the ICU on this machine, device/gdi/line_break_classes.inc from the Unicode
# data files of Debian's unicode-data package.
# Only needed when moving to a newer Unicode version; the build uses the committed files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
line_breaks=${UNICODE_DATA:-/usr/share/unicode}/LineBreak.txt
if [ ! -f "$line_breaks" ]; then
  echo "$line_breaks is missing: apt-get install unicode-data (or set UNICODE_DATA)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O1 "$here/gen-unicode-tables.cpp" -o "$tmp/gen" $(pkg-config --cflags --libs icu-uc)
"$tmp/gen" letters > "$here/../device/core/unicode_tables.inc"
"$tmp/gen" line-breaks "$line_breaks" > "$here/../device/gdi/line_break_classes.inc"
