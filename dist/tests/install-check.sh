#!/bin/sh
# The install and the Debian package, as a user meets them:
#   1. cmake --install into a scratch prefix; every file in its place; the
#      desktop entry, the AppStream file and the manual pages validated; the
#      programs run from there, one through a symlink, with their string
#      files found and the brain written to the user's data folder only;
#   2. cpack -G DEB; the package's Depends; the package unpacked into a
#      scratch root (dpkg-deb -x) and its programs run: --version, a piped
#      chat, varn-brain stats on the brain that chat left; lintian, Debian's
#      own checker, finds no error and no warning in it.
# Everything happens under OUTPUT_DIR, with HOME and the XDG folders there.
#
#   install-check.sh BUILD_DIR OUTPUT_DIR VERSION
set -u
build=$1
out=$2
version=$3

fail() {
  echo "FAIL: $*"
  exit 1
}
for tool in desktop-file-validate appstreamcli man dpkg-deb cpack iconv lintian; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/deps.sh test installs it)"
done
rm -rf "$out"
mkdir -p "$out"
export HOME="$out/home" XDG_DOCUMENTS_DIR="$out/docs" LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
unset XDG_DATA_HOME DISPLAY WAYLAND_DISPLAY

# Chats through `program` with a user data folder of `data`: two lines, then
# checks the answers, that the string files were found (the greeting is one
# of the shipped English ones and the training sentences were learned), and
# that the brain went to the data folder.
chat_check() {
  program=$1
  data=$2
  strings=$3
  printf 'zebras dance wildly\n!listwords\n' | XDG_DATA_HOME="$data" "$program" >"$out/chat.out" 2>"$out/chat.err" ||
    fail "$program did not chat: $(cat "$out/chat.err")"
  greeting=$(sed -n 1p "$out/chat.out")
  [ -n "$greeting" ] || fail "$program greeted with an empty line: its string files were not found"
  iconv -f UTF-16LE -t UTF-8 "$strings/strings.en.xml" | grep -qF "$greeting" ||
    fail "the greeting \"$greeting\" is none of $strings/strings.en.xml"
  [ "$(sed -n 2p "$out/chat.out")" = "user: zebras dance wildly" ] || fail "the line was not echoed: $(cat "$out/chat.out")"
  words=$(sed -n 's/^  \([0-9][0-9]*\) known word(s)\.$/\1/p' "$out/chat.out")
  [ -n "$words" ] || fail "!listwords was not answered: $(cat "$out/chat.out")"
  [ "$words" -gt 20 ] || fail "the brain knows only $words words: the training sentences were not learned"
  [ -f "$data/varn-engine/brain.dat" ] || fail "no brain in the data folder $data/varn-engine"
}

# ---- 1. cmake --install ----------------------------------------------------
prefix="$out/prefix"
cmake --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "cmake --install: $(cat "$out/install.log")"
share="$prefix/share"
for file in bin/varn-engine bin/varn-chat bin/varn-brain bin/varn-irc \
  share/doc/varn-engine/examples/irc.conf lib/systemd/user/varn-irc.service share/man/man1/varn-irc.1.gz \
  share/varn-engine/strings/strings.def.xml share/varn-engine/strings/strings.en.xml \
  share/varn-engine/strings/strings.de.xml share/varn-engine/strings/strings.nl.xml \
  share/varn-engine/avatar1.gif share/varn-engine/avatar2.gif \
  share/applications/varn-engine.desktop share/metainfo/org.varn_engine.varn_engine.metainfo.xml \
  share/man/man1/varn-engine.1.gz share/man/man1/varn-chat.1.gz share/man/man1/varn-brain.1.gz \
  share/doc/varn-engine/copyright share/doc/varn-engine/changelog.gz; do
  [ -s "$prefix/$file" ] || fail "the install lacks $file"
done
for size in 16 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x${size}/apps/varn-engine.png"
  [ -s "$icon" ] || fail "the install lacks the ${size}-pixel icon"
  # The PNG header's width and height, big-endian, at bytes 16 to 23.
  [ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //; s/ $//')" = \
    "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] ||
    fail "the ${size}-pixel icon is not ${size} pixels square"
done

desktop-file-validate "$share/applications/varn-engine.desktop" >"$out/desktop.log" 2>&1 &&
  [ ! -s "$out/desktop.log" ] || fail "desktop-file-validate: $(cat "$out/desktop.log")"
grep -qx 'StartupWMClass=varn-engine' "$share/applications/varn-engine.desktop" ||
  fail "the desktop entry's StartupWMClass is not the window's class"
"$prefix/bin/varn-irc" --check-config --config "$share/doc/varn-engine/examples/irc.conf" >"$out/irc.log" 2>&1 ||
  fail "the example irc.conf: $(cat "$out/irc.log")"
grep -q "^ExecStart=$prefix/bin/varn-irc\$" "$prefix/lib/systemd/user/varn-irc.service" ||
  fail "the unit does not start the installed varn-irc"
if command -v systemd-analyze >/dev/null 2>&1; then
  MANPATH="$share/man" systemd-analyze verify "$prefix/lib/systemd/user/varn-irc.service" >"$out/unit.log" 2>&1 ||
    fail "systemd-analyze verify varn-irc.service: $(cat "$out/unit.log")"
fi
# Not even an information (a component id that is not reverse-DNS is one).
appstreamcli validate --no-net --explain "$share/metainfo/org.varn_engine.varn_engine.metainfo.xml" >"$out/appstream.log" 2>&1 &&
  ! grep -q '^[EWI]: ' "$out/appstream.log" || fail "appstreamcli validate: $(cat "$out/appstream.log")"
for page in varn-engine varn-chat varn-brain varn-irc; do
  man --warnings -l "$share/man/man1/$page.1.gz" >"$out/$page.txt" 2>"$out/man.log" && [ ! -s "$out/man.log" ] ||
    fail "man -l $page.1.gz: $(cat "$out/man.log")"
  grep -q "^NAME" "$out/$page.txt" || fail "$page.1 has no NAME section"
done

for program in varn-engine varn-chat; do
  [ "$("$prefix/bin/$program" --version)" = "$program $version" ] || fail "$program --version is not $version"
done
"$prefix/bin/varn-engine" --help >"$out/help.txt" 2>&1 || fail "varn-engine --help did not exit with 0"
grep -q -- '--brain FILE' "$out/help.txt" || fail "varn-engine --help does not list --brain"
"$prefix/bin/varn-engine" --no-such-option >"$out/bad.out" 2>"$out/bad.err"
[ $? -eq 2 ] || fail "an unknown option did not end varn-engine with 2"
[ "$(wc -l <"$out/bad.err")" -eq 1 ] && [ ! -s "$out/bad.out" ] || fail "an unknown option gave more than one line"

# Through a symlink in another folder: the program still finds its files.
mkdir -p "$out/links"
ln -s "$prefix/bin/varn-chat" "$out/links/chat"
chat_check "$out/links/chat" "$out/data" "$share/varn-engine/strings"
XDG_DATA_HOME="$out/data" "$prefix/bin/varn-brain" dump | grep -q '"word":"zebras"' ||
  fail "varn-brain does not find the brain the chat saved"
[ -z "$(find "$prefix" -name 'brain.dat*')" ] || fail "a program wrote beside itself: $(find "$prefix" -name 'brain.dat*')"

# ---- 2. The Debian package -------------------------------------------------
(cd "$build" && cpack -G DEB -B "$out/package") >"$out/cpack.log" 2>&1 || fail "cpack: $(cat "$out/cpack.log")"
deb=$(ls "$out/package"/varn-engine_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no .deb: $(cat "$out/cpack.log")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2 libfreetype6 libfontconfig1 libgif7 libedit2 fonts-dejavu-core; do
  echo "$depends" | grep -q "$library" || fail "the package's Depends lacks $library: $depends"
done
dpkg-deb -c "$deb" | grep -q ' \./usr/share/man/man1/varn-brain\.1\.gz$' || fail "the package lacks the manual pages"
dpkg-deb -c "$deb" | grep -q ' \./usr/bin/varn-irc$' || fail "the package lacks varn-irc"
dpkg-deb -c "$deb" | grep -q ' \./usr/lib/systemd/user/varn-irc\.service$' || fail "the package lacks the unit"
# Every tag of error or warning level fails; information tags are shown only.
lintian --fail-on error,warning --info "$deb" >"$out/lintian.log" 2>&1
status=$?
if [ $status -ne 0 ] || grep -q '^[EW]: ' "$out/lintian.log"; then
  fail "lintian $deb (exit $status): $(grep -v '^N: ' "$out/lintian.log")"
fi

root="$out/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
# No web address that leads nowhere (the documentation domains' .example
# names) in the package's fields or its text files.
placeholders=$( (dpkg-deb -f "$deb"; grep -rIoh 'https\?://[^/" <>]*\.example\b[^" <>]*' "$root") | grep -o 'https\?://[^/" <>]*\.example\b[^" <>]*')
[ -z "$placeholders" ] || fail "the package names web addresses that lead nowhere: $placeholders"
for program in varn-engine varn-chat; do
  [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] || fail "the packaged $program --version is not $version"
done
chat_check "$root/usr/bin/varn-chat" "$out/data-deb" "$root/usr/share/varn-engine/strings"
XDG_DATA_HOME="$out/data-deb" "$root/usr/bin/varn-brain" stats >"$out/stats.txt" 2>&1 ||
  fail "varn-brain stats: $(cat "$out/stats.txt")"
grep -Eq '^words: [0-9]+$' "$out/stats.txt" || fail "varn-brain stats said: $(cat "$out/stats.txt")"
echo "ok: installed to $prefix, packaged as $deb"
