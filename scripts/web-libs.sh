#!/usr/bin/env bash
# Builds the libraries the page links (zlib, libpng, giflib, FreeType) with
# emcc from Debian's own source packages, into PREFIX (include/, lib/ and
# lib/pkgconfig/, where the page's CMake finds them through pkg-config).
#   scripts/web-libs.sh PREFIX
# Nothing is done when PREFIX already holds the result of this script's
# version of the build (PREFIX/.built names it). Otherwise it adds a deb-src
# entry for the machine's own archive when there is none, and needs dpkg-dev.
#
# The libraries are built as the page is: with threads (-pthread: every
# object of a page with shared memory must be), optimised for size.
set -euo pipefail
prefix=${1:?usage: scripts/web-libs.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
stamp="zlib giflib libpng1.6 freetype; -Oz -pthread; freetype -msimd128 -msse2; 2"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
  exit 0
fi

# apt-get source needs a deb-src entry: the same archive and suites as the
# machine's own deb entries, without the security archive's (the page's
# libraries read only the files the page ships, and a mirror need not carry
# the security archive's sources).
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  sources=/etc/apt/sources.list.d/varn-engine-web-src.sources
  echo "Adding $sources (Debian's source packages of the archive this machine uses)"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /debian/ && !/security/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb [^#]*debian' /etc/apt/sources.list | grep -v security |
        sed -E 's/^deb (\[[^]]*\] )?([^ ]+) ([^ ]+) (.*)$/Types: deb-src\nURIs: \2\nSuites: \3\nComponents: \4\n/' || true
    fi
  } | "${sudo[@]}" tee "$sources" >/dev/null
  "${sudo[@]}" apt-get update -qq
fi

# emcc runs on the machine's node, which does not look where Debian keeps
# its node modules; and Debian's python3 for emscripten's own scripts.
export PATH="/usr/bin:$PATH" NODE_PATH=/usr/share/nodejs
export EM_PYTHON=/usr/bin/python3
cflags=(-Oz -pthread -fPIC)
jobs=$(nproc)

src="$prefix/src"
rm -rf "$src" "$prefix/include" "$prefix/lib"
mkdir -p "$src" "$prefix/include" "$prefix/lib/pkgconfig"
(cd "$src" && apt-get source -qq zlib giflib libpng1.6 freetype >/dev/null)
folder() { find "$src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# Compiles the given .c files of the folder $1 into lib/$2.a (one emcc
# call: its start-up costs more than most of these files).
compile_into() {
  local dir=$1 name=$2
  shift 2
  mkdir -p "$src/obj-$name"
  (cd "$src/obj-$name" && emcc "${cflags[@]}" ${extra:-} -I "$dir" -I "$prefix/include" -c "${@/#/$dir/}")
  emar rcs "$prefix/lib/$name.a" "$src/obj-$name"/*.o
}

pc() {  # name version libs
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 built for the page
Version: $2
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib $3
EOF
}

# zlib: its configure writes zconf.h from zconf.h.in and finds unistd.h and
# stdarg.h, as the page's C library has both.
zlib=$(folder zlib)
cp "$zlib/zconf.h.in" "$zlib/zconf.h"
extra="-DHAVE_UNISTD_H -DHAVE_STDARG_H" compile_into "$zlib" libz adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c \
  infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"
pc zlib 1.2.13 -lz

# giflib: the library's eight files (the rest are its command-line tools).
gif=$(folder giflib)
compile_into "$gif" libgif dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
  openbsd-reallocarray.c quantize.c
cp "$gif/gif_lib.h" "$prefix/include/"

# libpng, with the configuration it ships ready-made.
png=$(folder libpng1.6)
cp "$png/scripts/pnglibconf.h.prebuilt" "$png/pnglibconf.h"
compile_into "$png" libpng png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c \
  pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c
cp "$png/png.h" "$png/pngconf.h" "$png/pnglibconf.h" "$prefix/include/"
pc libpng 1.6.39 "-lpng -lz"

# FreeType through its own CMake build: zlib required (compressed fonts),
# the optional helpers the page does not need left out. With SSE2 (which
# emcc gives over WebAssembly's SIMD) its rasteriser flattens curves the way
# it does on the desktop's x86-64 (the DDA steps, not the binary splits), so
# that the page's glyphs are the desktop's to the pixel.
ft=$(folder freetype)
emcmake cmake -S "$ft" -B "$src/freetype-build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_C_FLAGS="${cflags[*]} -msimd128 -msse2" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DFT_REQUIRE_ZLIB=TRUE -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE \
  >"$src/freetype-configure.log"
cmake --build "$src/freetype-build" --parallel "$jobs" >"$src/freetype-build.log"
cmake --install "$src/freetype-build" >/dev/null
pc freetype2 24.1.18 "-lfreetype -lz"
sed -i 's|^Cflags:.*|Cflags: -I${prefix}/include/freetype2|' "$prefix/lib/pkgconfig/freetype2.pc"

rm -rf "$src"
echo "$stamp" >"$prefix/.built"
