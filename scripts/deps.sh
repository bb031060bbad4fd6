#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
#   scripts/deps.sh run    what building and starting the programs needs
#   scripts/deps.sh test   that, plus what the test suite needs
#   scripts/deps.sh bench  what building needs, plus the benchmarks' text and tools
#   scripts/deps.sh web    what building the web page needs (scripts/web.sh)
# apt-get runs at most once (update, then install), through sudo when not root.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libfreetype-dev libfontconfig-dev libgif-dev libpng-dev
  fonts-wine fonts-dejavu-core fonts-wqy-microhei
  libedit-dev
  binutils-mingw-w64-x86-64
  scdoc
  libssl-dev
)
# The page: emscripten, Debian's source packages of the libraries it links
# (dpkg-dev unpacks them), the resource compiler and the faces it ships.
web_packages=(
  emscripten dpkg-dev xz-utils cmake ninja-build pkg-config cpp binutils-mingw-w64-x86-64 fonts-wine python3
)
bench_packages=(
  fortunes fortunes-min
  xvfb
  strace
  ngircd python3
)
test_packages=(
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps x11-utils xclip tmux
  desktop-file-utils appstream man-db dpkg-dev file lintian
  ngircd openssl python3
  chromium chromium-driver python3-websocket
)

packages=("${run_packages[@]}")
if [ "${1:-run}" = web ]; then
  packages=("${web_packages[@]}")
elif [ "${1:-run}" = test ]; then
  packages+=("${test_packages[@]}" "${web_packages[@]}")
elif [ "${1:-run}" = bench ]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "These Debian packages are missing and this user cannot install them: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}"
