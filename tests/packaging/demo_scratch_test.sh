#!/usr/bin/env bash
# tools/demo.sh in a pseudo-terminal (script(1)), with a stand-in for the
# program that writes a two-line REDOVO.CNF: the demo shows the file's path
# and first lines and removes its scratch directory, or keeps it with KEEP=1
# and says so. Usage: demo_scratch_test.sh source-folder
set -uo pipefail
src=$1
command -v script >/dev/null 2>&1 || { echo "skipped: script(1) is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/kalvor" <<'STANDIN'
#!/bin/sh
pwd >"$RUN_LOG"
printf 'FIRST LINE\r\nSECOND LINE\r\n' >REDOVO.CNF
STANDIN
chmod +x "$work/kalvor"

failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

for keep in "" 1; do
  label="KEEP=${keep:-unset}"
  rm -f "$work/run"
  # The Enter that starts the run comes through the pseudo-terminal.
  output=$(printf '\n' | RUN_LOG="$work/run" KEEP=$keep TMPDIR="$work" \
    timeout 60 script -qec "bash '$src/tools/demo.sh' '$work/kalvor'" /dev/null | tr -d '\r')
  echo "--- $label"; echo "$output"
  [ -f "$work/run" ] || { fail "$label" "the program did not run"; continue; }
  scratch=$(cat "$work/run")
  grep -qF "$scratch/REDOVO.CNF" <<<"$output" || fail "$label" "the path of REDOVO.CNF is not shown"
  grep -qx '    FIRST LINE' <<<"$output" || fail "$label" "the first line of REDOVO.CNF is not shown"
  grep -qx '    SECOND LINE' <<<"$output" || fail "$label" "the second line of REDOVO.CNF is not shown"
  if [ "$keep" = 1 ]; then
    [ -f "$scratch/REDOVO.CNF" ] || fail "$label" "$scratch was not kept"
    grep -q "kept $scratch" <<<"$output" || fail "$label" "it does not say that $scratch is kept"
  else
    [ ! -e "$scratch" ] || fail "$label" "$scratch was left behind"
    grep -q "removed $scratch" <<<"$output" || fail "$label" "it does not say that $scratch is removed"
  fi
done
[ $failures -eq 0 ]
