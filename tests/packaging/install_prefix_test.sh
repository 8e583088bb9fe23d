#!/usr/bin/env bash
# make install with PREFIX, prefix and DESTDIR puts the program (stripped),
# its manual page and its documents under them, and make uninstall with the
# same ones takes away exactly those files: another program's files beside
# them and another prefix's install stay. Neither calls apt-get or sudo:
# those and dpkg-query (which says nothing is installed) are stand-ins that
# record a call. Usage: install_prefix_test.sh source-folder build-folder
set -uo pipefail
src=$1
build=$2
# Not the jobserver of the make that runs ctest.
unset MAKEFLAGS MFLAGS MAKELEVEL

command -v readelf >/dev/null 2>&1 || { echo "skipped: readelf is not installed (binutils)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get sudo dpkg-query; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }
check_tree() {  # label root
  for f in bin/kalvor share/man/man1/kalvor.1.gz share/doc/kalvor/copyright share/doc/kalvor/changelog.gz; do
    [ -f "$2/$f" ] || fail "$1" "no $2/$f"
  done
  [ -x "$2/bin/kalvor" ] || fail "$1" "$2/bin/kalvor is not executable"
  "$2/bin/kalvor" --version >/dev/null 2>&1 || fail "$1" "$2/bin/kalvor --version fails"
  gzip -t "$2/share/man/man1/kalvor.1.gz" 2>/dev/null || fail "$1" "the manual page is not gzip"
  # Stripped: no symbol table and no debugging sections.
  if readelf -S "$2/bin/kalvor" | grep -E '\.(symtab|debug_[a-z]+)'; then
    fail "$1" "$2/bin/kalvor is not stripped (sections above)"
  fi
}
tree() { (cd "$1" && find . | sort); }

run_make() {  # target label make-arguments...
  local target=$1 label=$2; shift 2
  echo "--- make $target $*"
  PATH="$work/bin:$PATH" make -C "$src" --no-print-directory "$target" BUILD="$build" "$@" ||
    fail "$label" "make $target failed"
}
run_install() { run_make install "$@"; }
run_uninstall() { run_make uninstall "$@"; }

# Another program's files in the folders make install shares.
mkdir -p "$work/x/bin" "$work/x/share/man/man1" "$work/x/share/doc/other"
touch "$work/x/bin/other" "$work/x/share/man/man1/other.1.gz" "$work/x/share/doc/other/copyright"
before_x=$(tree "$work/x")
run_install PREFIX "PREFIX=$work/x"
check_tree PREFIX "$work/x"
run_install prefix "prefix=$work/y"
check_tree prefix "$work/y"
run_install DESTDIR PREFIX=/opt/kalvor-staged "DESTDIR=$work/stage"
check_tree DESTDIR "$work/stage/opt/kalvor-staged"
[ ! -e /opt/kalvor-staged ] || fail DESTDIR "installed into /opt/kalvor-staged itself"

run_uninstall PREFIX "PREFIX=$work/x"
after_x=$(tree "$work/x")
[ "$after_x" = "$before_x" ] ||
  fail PREFIX "make uninstall did not give back the folder as it was: $(diff <(echo "$before_x") <(echo "$after_x"))"
check_tree "prefix, after uninstalling PREFIX" "$work/y"
run_uninstall prefix "prefix=$work/y"
left=$(find "$work/y" ! -type d -o -name kalvor)
[ -z "$left" ] || fail prefix "make uninstall left $left"
run_uninstall DESTDIR PREFIX=/opt/kalvor-staged "DESTDIR=$work/stage"
left=$(find "$work/stage" ! -type d -o -name kalvor)
[ -z "$left" ] || fail DESTDIR "make uninstall left $left"

if [ -s "$work/calls" ]; then
  fail packages "make install or uninstall looked for or installed packages:"
  cat "$work/calls"
fi
[ $failures -eq 0 ]
