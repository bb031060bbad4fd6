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
