#!/usr/bin/env bash
# tools/demo.sh in a pseudo-terminal (script(1)), with a stand-in for the
# program that writes a whole REDOVO.CNF: the demo shows the file's path and
# the lines that carry the answers (the origin line, the default level, the
# first conference entries), each line it prints within 80 columns, and
# removes its scratch directory, or keeps it with KEEP=1 and says so.
# Usage: demo_scratch_test.sh source-folder
set -uo pipefail
src=$1
command -v script >/dev/null 2>&1 || { echo "skipped: script(1) is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/kalvor" <<'STANDIN'
#!/bin/sh
pwd >"$RUN_LOG"
cp "$WRITTEN" REDOVO.CNF
STANDIN
chmod +x "$work/kalvor"

# Its origin line (B) is "Harbour Lights BBS", its default level (J) 10.
written="$src/tests/convert/fixtures/runs/full/REDOVO.CNF"
failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

for keep in "" 1; do
  label="KEEP=${keep:-unset}"
  rm -f "$work/run"
  # The Enter that starts the run comes through the pseudo-terminal.
  output=$(printf '\n' | RUN_LOG="$work/run" WRITTEN="$written" KEEP=$keep TMPDIR="$work" \
    timeout 60 script -qec "bash '$src/tools/demo.sh' '$work/kalvor'" /dev/null | tr -d '\r')
  echo "--- $label"; echo "$output"
  [ -f "$work/run" ] || { fail "$label" "the program did not run"; continue; }
  scratch=$(cat "$work/run")
  grep -qF "$scratch/REDOVO.CNF" <<<"$output" || fail "$label" "the path of REDOVO.CNF is not shown"
  for line in 'Harbour Lights BBS' 10 \
    '005     C:\DB\FIDONEWS                FIDONEWS             <10>' \
    '012     C:\DB\SYSOP                   SYSOP                <10>'; do
    grep -qxF "    $line" <<<"$output" || fail "$label" "REDOVO.CNF's line '$line' is not shown"
  done
  wide=$(awk 'length($0) > 80' <<<"$output")
  [ -z "$wide" ] || fail "$label" "lines wider than 80 columns:
$wide"
  if [ "$keep" = 1 ]; then
    [ -f "$scratch/REDOVO.CNF" ] || fail "$label" "$scratch was not kept"
    grep -q "kept $scratch" <<<"$output" || fail "$label" "it does not say that $scratch is kept"
  else
    [ ! -e "$scratch" ] || fail "$label" "$scratch was left behind"
    grep -q "removed $scratch" <<<"$output" || fail "$label" "it does not say that $scratch is removed"
  fi
done
[ $failures -eq 0 ]
