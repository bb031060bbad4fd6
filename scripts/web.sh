#!/usr/bin/env bash
# The chatterbot as a web page: installs what is missing, builds build-web/
# with emscripten and serves it on this machine.
#   scripts/web.sh            build, then serve on http://127.0.0.1:8080/
#                             (VARN_WEB_PORT for another port)
#   scripts/web.sh build      build only
# The libraries the page links are built once from Debian's source packages
# into build-web/third-party (scripts/web-libs.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-web"

"$top/scripts/deps.sh" web

# apt-get source needs a deb-src entry: the same archive and suites as the
# machine's own deb entries.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  sources=/etc/apt/sources.list.d/varn-engine-web-src.sources
  echo "Adding $sources (Debian's source packages of the archive this machine uses)"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /debian/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb [^#]*debian' /etc/apt/sources.list |
        sed -E 's/^deb (\[[^]]*\] )?([^ ]+) ([^ ]+) (.*)$/Types: deb-src\nURIs: \2\nSuites: \3\nComponents: \4\n/' || true
    fi
  } | "${sudo[@]}" tee "$sources" >/dev/null
  "${sudo[@]}" apt-get update -qq
fi

# Debian's emscripten runs on Debian's python3 and finds Debian's node modules
# only when told where they are.
export PATH="/usr/bin:$PATH" NODE_PATH=/usr/share/nodejs EM_PYTHON=/usr/bin/python3
"$top/scripts/web-libs.sh" "$out/third-party"

prefix="$out/third-party"
if [ ! -f "$out/CMakeCache.txt" ]; then
  emcmake cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARN_WEB_PREFIX="$prefix" >/dev/null
fi
cmake --build "$out" --target varn-engine --parallel "$(nproc)"
echo "The page: $out/page/index.html"

[ "${1:-}" = build ] && exit 0
exec /usr/bin/python3 "$top/scripts/web-serve.py" "$out/page" "${VARN_WEB_PORT:-8080}"
