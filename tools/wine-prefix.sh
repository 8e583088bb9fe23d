#!/usr/bin/env bash
# The wine prefix a run of the Windows tests shares: `make PREFIX WINE` makes
# a fresh one (wineboot), `remove PREFIX` stops its wineserver and removes it.
# CTest runs the first before every test and the second after the last.
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all
# Debian's wine64 has its server beside its loader; wine adds it to PATH.
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
case $action in
  make)
    wine=$3
    # What a previous run left (killed before its end) goes first.
    "$server" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # wine's first start makes the prefix; a missing 32-bit wine is only
    # noted (the programs are 64-bit).
    "$wine" wineboot --init >/dev/null 2>&1
    ;;
  remove)
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    rm -rf "$prefix"
    ;;
  *)
    echo "usage: $0 make PREFIX WINE | remove PREFIX" >&2
    exit 2
    ;;
esac
