#!/usr/bin/env bash
# make clean, in a copy of the Makefile, removes every build folder the other
# targets make (build, clang++, libc++, portable, sanitizer, fuzz, package,
# windows) with the .deb and the Windows .zip, and leaves the rest alone.
# Usage: clean_test.sh source-folder
set -uo pipefail
src=$1
unset MAKEFLAGS MFLAGS MAKELEVEL

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/Makefile" "$work/"
made=(build build-clang++ build-libcxx build-portable build-sanitize build-fuzz build-package build-windows)
for d in "${made[@]}"; do mkdir -p "$work/$d/sub" && touch "$work/$d/sub/file"; done
touch "$work/kalvor_1.0_amd64.deb" "$work/kalvor-1.0-windows-x86_64.zip"
mkdir "$work/doc" && touch "$work/doc/kalvor.1" "$work/README.md"

make -C "$work" --no-print-directory clean || { echo "FAIL: make clean failed"; exit 1; }
failures=0
for d in "${made[@]}" kalvor_1.0_amd64.deb kalvor-1.0-windows-x86_64.zip; do
  [ ! -e "$work/$d" ] || { echo "FAIL: make clean left $d"; failures=$((failures + 1)); }
done
for f in doc/kalvor.1 README.md Makefile; do
  [ -e "$work/$f" ] || { echo "FAIL: make clean removed $f"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
