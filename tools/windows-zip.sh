#!/usr/bin/env bash
# Packs the Windows build: kalvor-VERSION-windows-x86_64.zip in OUT_DIR, of
# one folder with kalvor.exe (stripped), the README, the manual as plain
# text and the licence, the text files with CR LF line ends for Notepad.
#   tools/windows-zip.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=${2:-.}
cd "$(dirname "$0")/.."
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "kalvor: $build is not a configured build folder" >&2; exit 1; }
name=kalvor-$version-windows-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"

x86_64-w64-mingw32-strip -o "$stage/$name/kalvor.exe" "$build/kalvor.exe"
crlf() { sed 's/$/\r/'; }
crlf <README.md >"$stage/$name/README.md"
# The manual page as plain UTF-8 text: no overstrikes, no escape sequences.
groff -man -Tutf8 -P-cbou doc/kalvor.1 | crlf >"$stage/$name/KALVOR.TXT"
crlf <doc/copyright >"$stage/$name/COPYRIGHT.TXT"

# The same sources give the same bytes: fixed times, no extra fields.
find "$stage/$name" -exec touch -d "@$(git log -1 --format=%ct 2>/dev/null || echo 0)" {} +
rm -f "$out/$name.zip"
(cd "$stage" && zip -q -X -r "$name.zip" "$name")
mv "$stage/$name.zip" "$out/$name.zip"
echo "kalvor: $out/$name.zip"
