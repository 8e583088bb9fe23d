#!/usr/bin/env bash
# make install with PREFIX, prefix and DESTDIR puts the program, its manual
# page and its documents under them, and never calls apt-get or sudo: those
# and dpkg-query (which says nothing is installed) are stand-ins that record
# a call. Usage: install_prefix_test.sh source-folder build-folder
set -uo pipefail
src=$1
build=$2
# Not the jobserver of the make that runs ctest.
unset MAKEFLAGS MFLAGS MAKELEVEL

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
}

run_install() {  # label make-arguments...
  local label=$1; shift
  echo "--- make install $*"
  PATH="$work/bin:$PATH" make -C "$src" --no-print-directory install BUILD="$build" "$@" ||
    fail "$label" "make install failed"
}

run_install PREFIX "PREFIX=$work/x"
check_tree PREFIX "$work/x"
run_install prefix "prefix=$work/y"
check_tree prefix "$work/y"
run_install DESTDIR PREFIX=/opt/kalvor-staged "DESTDIR=$work/stage"
check_tree DESTDIR "$work/stage/opt/kalvor-staged"
[ ! -e /opt/kalvor-staged ] || fail DESTDIR "installed into /opt/kalvor-staged itself"

if [ -s "$work/calls" ]; then
  fail packages "make install looked for or installed packages:"
  cat "$work/calls"
fi
[ $failures -eq 0 ]
