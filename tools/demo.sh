#!/usr/bin/env bash
# make demo: runs KALVOR on the sample DBRIDGE.CFG in a fresh scratch
# directory, in this terminal, then shows where REDOVO.CNF was written, its
# first lines and how the program ended. The scratch directory is removed at
# the end, or kept when KEEP=1.
# Usage: [KEEP=1] bash tools/demo.sh path/to/kalvor
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/kalvor}"
sample="$here/examples/DBRIDGE.CFG"
keep="${KEEP:-}"

if [ ! -x "$binary" ]; then
  echo "kalvor demo: no program at $binary; build it first (make program)." >&2
  exit 1
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "kalvor demo: standard input and output must be a terminal; run make demo in one." >&2
  exit 1
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kalvor-demo.XXXXXX")" || exit 1
# Removed however the script ends (Ctrl-C at the first prompt included),
# unless it is to be kept.
finish() {
  if [ "$keep" = 1 ]; then
    echo "kalvor demo: kept $scratch (KEEP=1); remove it with  rm -r $scratch"
  else
    rm -rf "$scratch"
    echo "kalvor demo: removed $scratch (make demo KEEP=1 keeps it)"
  fi
}
trap finish EXIT
cp "$sample" "$scratch/DBRIDGE.CFG" || exit 1

echo "kalvor demo: running KALVOR in $scratch on a copy of examples/DBRIDGE.CFG."
echo "Answer its questions; Enter alone takes the offered value. Press Enter to start."
read -r _ || exit 1

(cd "$scratch" && "$binary")
status=$?

echo
if [ -f "$scratch/REDOVO.CNF" ]; then
  lines=$(wc -l <"$scratch/REDOVO.CNF")
  echo "kalvor demo: the new configuration is $scratch/REDOVO.CNF ($lines lines); it begins:"
  # The file has CR LF line ends, as the door expects; the CRs are not shown.
  head -n 12 "$scratch/REDOVO.CNF" | tr -d '\r' | sed 's/^/    /'
else
  echo "kalvor demo: no REDOVO.CNF was written in $scratch"
fi
echo "kalvor demo: KALVOR ended with exit status $status."
exit 0
