#!/usr/bin/env bash
# make package builds kalvor_<version>_<arch>.deb; dpkg-deb shows the
# program in /usr/bin, the compressed manual page, the copyright file and the
# changelog, section utils, the project's maintainer address and the library
# dependencies dpkg-shlibdeps found: libc and libtinfo, not the C++ runtime,
# which the program carries.
# Leaves the .deb in the output folder for the lintian and install tests.
# Usage: deb_contents_test.sh source-folder package-build-folder output-folder
set -uo pipefail
src=$1
build=$2
out=$3
unset MAKEFLAGS MFLAGS MAKELEVEL
rm -rf "$out"
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed (Debian package dpkg-dev)"; exit 77; }
done

make -C "$src" --no-print-directory package PACKAGE_BUILD="$build" PACKAGE_DIR="$out" JOBS=4 ||
  { echo "FAIL: make package failed"; exit 1; }
version=$(sed -n 's/^project(kalvor VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
deb="$out/kalvor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls -l "$out"; exit 1; }

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
listing=$(dpkg-deb -c "$deb") || { echo "FAIL: dpkg-deb -c cannot read $deb"; exit 1; }
echo "$listing"
has() {  # mode-pattern path
  awk -v m="$1" -v p="$2" '$1 ~ m && $2 == "root/root" && $6 == p { found = 1 } END { exit !found }' <<<"$listing"
}
has '^-rwxr-xr-x$' ./usr/bin/kalvor || fail "no executable ./usr/bin/kalvor owned by root"
has '^-rw-r--r--$' ./usr/share/man/man1/kalvor.1.gz || fail "no ./usr/share/man/man1/kalvor.1.gz"
has '^-rw-r--r--$' ./usr/share/doc/kalvor/copyright || fail "no ./usr/share/doc/kalvor/copyright"
has '^-rw-r--r--$' ./usr/share/doc/kalvor/changelog.gz || fail "no ./usr/share/doc/kalvor/changelog.gz"
if grep -v '/$' <<<"$listing" | awk '{print $6}' |
   grep -vxE '\./usr/bin/kalvor|\./usr/share/man/man1/kalvor\.1\.gz|\./usr/share/doc/kalvor/(copyright|changelog\.gz)'; then
  fail "files beyond the program, its manual page and its documents (above)"
fi

# The manual page and the changelog are what they are made from.
x=$(mktemp -d)
trap 'rm -rf "$x"' EXIT
dpkg-deb -x "$deb" "$x"
zcat "$x/usr/share/man/man1/kalvor.1.gz" | cmp -s - "$src/doc/kalvor.1" || fail "the packaged manual page is not doc/kalvor.1"
zcat "$x/usr/share/doc/kalvor/changelog.gz" | cmp -s - "$src/doc/changelog" || fail "the packaged changelog is not doc/changelog"
"$x/usr/bin/kalvor" --version | grep -qF "$version" || fail "the packaged kalvor --version does not say $version"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kalvor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)', not utils"
# The project's own address, in the control file, the changelog's sign-off
# and the copyright file alike.
maintainer='KALVOR developers <kalvor@example.org>'
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not $maintainer"
signoff=$(zcat "$x/usr/share/doc/kalvor/changelog.gz" | sed -n 's/^ -- \(.*>\)  .*/\1/p')
[ "$signoff" = "$maintainer" ] || fail "the changelog is signed by '$signoff', not $maintainer"
grep -qxF "Upstream-Contact: $maintainer" "$x/usr/share/doc/kalvor/copyright" ||
  fail "the copyright file's Upstream-Contact is not $maintainer"
depends=$(field Depends)
echo "Depends: $depends"
# The package name before any version or alternative, one entry a line.
depends_on() { sed 's/, */\n/g' <<<"$depends" | awk '{print $1}' | grep -qxF "$1"; }
for lib in libc6 libtinfo6; do
  depends_on "$lib" || fail "Depends lacks $lib"
done
# The C++ runtime is linked into the program; a dependency on it says the
# program loads the shared one again.
for lib in libstdc++6 libgcc-s1; do
  depends_on "$lib" && fail "Depends names $lib"
done
[ $failures -eq 0 ]
