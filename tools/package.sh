#!/usr/bin/env bash
# make package: builds the program with Debian's hardening flags in a build
# folder of its own, without tests, and turns it into
# kalvor_<version>_<arch>.deb with CPack, copied to the output folder.
# Installs nothing: it needs cmake and dpkg-dev (make deps installs both).
# Usage: bash tools/package.sh [build-folder] [output-folder]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-package}
out=${2:-.}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

missing=()
for tool in cmake cpack dpkg-shlibdeps dpkg-buildflags dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "kalvor package: ${missing[*]} not found; install cmake and dpkg-dev (make deps does)." >&2
  exit 1
fi

mkdir -p "$build" "$out"
build=$(cd "$build" && pwd)
out=$(cd "$out" && pwd)

# The flags dpkg-buildflags gives Debian's own packages (stack protector,
# _FORTIFY_SOURCE, read-only relocations); the file prefix map is taken from
# the source folder.
cd "$root"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j "$jobs"

rm -f "$build"/kalvor_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/kalvor_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "kalvor package: cpack made no .deb in $build" >&2; exit 1; }
name=$(basename "$deb")
cp "$deb" "$out/$name"
echo "kalvor package: $out/$name"
echo "kalvor package: install it with  sudo apt install ./$name  (from $out)"
