#!/usr/bin/env bash
# make demo: runs KALVOR on the sample DBRIDGE.CFG in a fresh scratch
# directory, in this terminal, then shows where REDOVO.CNF was written, the
# lines of it that carry the answers just given and how the program ended.
# The scratch directory is removed at the end, or kept when KEEP=1. Every
# line it prints fits in 80 columns.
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
    echo "kalvor demo: kept $scratch (KEEP=1)"
    echo "kalvor demo: remove it with  rm -r $scratch"
  else
    rm -rf "$scratch"
    echo "kalvor demo: removed $scratch"
    echo "kalvor demo: (make demo KEEP=1 keeps it)"
  fi
}
trap finish EXIT
cp "$sample" "$scratch/DBRIDGE.CFG" || exit 1

# The lines of REDOVO.CNF that hold the answers, each under the comment
# that names its item: the NetMail origin line (B), the default level (J),
# and the first conference entries (N). The file's CR LF line ends are not
# shown, its code page 437 bytes are shown in the locale's character set
# where iconv knows both, and a line longer than the room is cut with ~.
answers() {  # file
  local text
  text=$(tr -d '\r' <"$1" | iconv -f CP437 -t "$(locale charmap 2>/dev/null)//TRANSLIT" 2>/dev/null) ||
    text=$(tr -d '\r' <"$1")
  awk -v room=76 -v entries=5 '
    function show(text) {
      if (length(text) > room) text = substr(text, 1, room - 1) "~"
      print "    " text
    }
    /^;\(B\)/ || /^;\(J\)/ { item = substr($0, 3, 1); show($0); next }
    /^;\(N\)/ { item = "N"; show($0); next }
    /^;/ { next }
    item == "B" || item == "J" { show($0); item = ""; next }
    item == "N" && $0 != "" {
      if (++shown <= entries) show($0)
    }
    END { if (shown > entries) show("... " shown " lines in the conference list") }
  ' <<<"$text"
}

echo "kalvor demo: running KALVOR on a copy of examples/DBRIDGE.CFG in"
echo "    $scratch"
echo "Answer its questions; Enter alone takes the offered value."
echo "Press Enter to start."
read -r _ || exit 1

(cd "$scratch" && "$binary")
status=$?

echo
if [ -f "$scratch/REDOVO.CNF" ]; then
  lines=$(wc -l <"$scratch/REDOVO.CNF")
  echo "kalvor demo: the new configuration, $lines lines, is"
  echo "    $scratch/REDOVO.CNF"
  echo "kalvor demo: the lines with your answers:"
  answers "$scratch/REDOVO.CNF"
else
  echo "kalvor demo: no REDOVO.CNF was written in $scratch"
fi
echo "kalvor demo: KALVOR ended with exit status $status."
exit 0
