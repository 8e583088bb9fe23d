#!/usr/bin/env bash
# Installs the Debian packages that building and testing KALVOR needs, and
# nothing when they are all there already, saying what it installs first.
# With --program only what building the program itself needs (make demo).
# Other names given as arguments are installed as well (make fuzz adds clang
# and its fuzzer runtime, make test CXX=clang++ clang, make test-libcxx clang
# and libc++, make screenshots the X server and xterm).
set -euo pipefail

# lld: the linker that lays out the start's functions together (CMakeLists.txt).
program=(cmake g++ make pkg-config libncurses-dev lld)
# dpkg-dev: dpkg-shlibdeps for make package and its tests.
testing=(googletest libgtest-dev libvterm-dev locales strace dpkg-dev e2fsprogs)
if [ "${1:-}" = --program ]; then
  shift
  packages=("${program[@]}" "$@")
else
  packages=("${program[@]}" "${testing[@]}" "$@")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "kalvor: these packages are missing and there is no apt-get to install them: ${missing[*]}" >&2
  echo "kalvor: install them with your system's package manager, then run make again." >&2
  exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "kalvor: installing ${missing[*]} needs root, and sudo is not there." >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "kalvor: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y -q "${missing[@]}" </dev/null; then
  "${as_root[@]}" apt-get update -q </dev/null
  "${as_root[@]}" apt-get install -y -q "${missing[@]}" </dev/null
fi
