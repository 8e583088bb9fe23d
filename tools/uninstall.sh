#!/usr/bin/env bash
# make uninstall: removes what make install put under the same prefix and
# DESTDIR. The list of files is the build folder's own install rules, run
# into a scratch folder with that prefix, so it is what make install would
# put there now. Directories are left, as other programs may share them,
# except the ones named kalvor (the documents' folder) once empty.
# Usage: bash tools/uninstall.sh build-folder prefix [destdir]
set -euo pipefail

build=$1
prefix=$2
destdir=${3:-}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null

cd "$stage"
while IFS= read -r file; do
  target="$destdir${file#.}"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f "$target"
    echo "-- Removed: $target"
  fi
done < <(find . ! -type d | sort)
while IFS= read -r folder; do
  target="$destdir${folder#.}"
  if [ -d "$target" ] && rmdir "$target" 2>/dev/null; then
    echo "-- Removed: $target/"
  fi
done < <(find . -depth -type d -name kalvor)
