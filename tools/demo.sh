#!/usr/bin/env bash
# make demo: runs KALVOR on the sample DBRIDGE.CFG in a fresh scratch
# directory, in this terminal, then says where REDOVO.CNF is and how the
# program ended. Usage: bash tools/demo.sh path/to/kalvor
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/kalvor}"
sample="$here/examples/DBRIDGE.CFG"

if [ ! -x "$binary" ]; then
  echo "kalvor demo: no program at $binary; build it first (make build)." >&2
  exit 1
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "kalvor demo: standard input and output must be a terminal; run make demo in one." >&2
  exit 1
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kalvor-demo.XXXXXX")" || exit 1
cp "$sample" "$scratch/DBRIDGE.CFG" || exit 1

echo "kalvor demo: running KALVOR in $scratch on a copy of examples/DBRIDGE.CFG."
echo "Answer its questions; Enter alone takes the offered value. Press Enter to start."
read -r _ || exit 1

(cd "$scratch" && "$binary")
status=$?

echo
if [ -f "$scratch/REDOVO.CNF" ]; then
  echo "kalvor demo: the new configuration is $scratch/REDOVO.CNF"
else
  echo "kalvor demo: no REDOVO.CNF was written in $scratch"
fi
echo "kalvor demo: KALVOR ended with exit status $status."
exit 0
