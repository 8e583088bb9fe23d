#!/usr/bin/env bash
# kalvor.exe --batch under wine, as a sysop would run it in the mailer's
# directory: a complete run writes the expected REDOVO.CNF and leaves
# nothing else; a read-only REDOVO.CNF stops the run with 5 and is kept; a
# second run in the same directory is refused (1) while the first waits for
# its answers. Every wait has a deadline.
#   batch_exe_test.sh WINE KALVOR_EXE DATA_DIR   (WINEPREFIX set by CTest)
set -uo pipefail
wine=$1
exe=$2
data=$3
work=$(mktemp -d)
first=
cleanup() {
  exec 3>&-  # the first run's answers end: it stops by itself
  [ -n "$first" ] && wait "$first" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1

# The answers of the interactive full run (a CR LF line among them).
answers='n\nHarbour Lights BBS - Halifax\n\n10\n\r\n20\n  50\n'
cp "$data/full_run/DBRIDGE.CFG" DBRIDGE.CFG
printf "$answers" | timeout 60 "$wine" "$exe" --batch >out.txt 2>err.txt
status=$?
[ $status -eq 0 ] || fail "a complete run ended with $status: $(cat err.txt)"
cmp -s REDOVO.CNF "$data/full_run/expected_REDOVO.CNF" || fail "REDOVO.CNF differs from the expected one"
[ "$(ls -A | tr '\n' ' ')" = "DBRIDGE.CFG REDOVO.CNF err.txt out.txt " ] ||
  fail "the run left more than REDOVO.CNF: $(ls -A | tr '\n' ' ')"
[ ! -s err.txt ] || fail "standard error of a complete run: $(cat err.txt)"
grep -q '^REDOVO.CNF written: ' out.txt || fail "no line saying REDOVO.CNF was written"

# Read-only: the run stops with 5 when the file is opened, and keeps it.
cp REDOVO.CNF kept.cnf
timeout 30 "$wine" cmd /c attrib +r REDOVO.CNF >/dev/null 2>&1
printf "y\n$answers" | timeout 60 "$wine" "$exe" --batch >out.txt 2>err.txt
status=$?
[ $status -eq 5 ] || fail "a read-only REDOVO.CNF ended the run with $status, not 5"
grep -q 'cannot write REDOVO.CNF: the file is read-only (run-time error 5)' err.txt ||
  fail "the read-only refusal said: $(cat err.txt)"
cmp -s REDOVO.CNF kept.cnf || fail "the read-only REDOVO.CNF was changed"
timeout 30 "$wine" cmd /c attrib -r REDOVO.CNF >/dev/null 2>&1

# A second run while the first one waits for its answers, which come
# through a FIFO held open here until the end of the check.
rm -f REDOVO.CNF
mkfifo answers.fifo
timeout 120 "$wine" "$exe" --batch <answers.fifo >first.txt 2>&1 &
first=$!
exec 3>answers.fifo
for _ in $(seq 1 200); do
  grep -q 'Is this ok' first.txt 2>/dev/null && break
  sleep 0.1
done
grep -q 'Is this ok' first.txt || fail "the first run never asked its first question"
printf "$answers" | timeout 60 "$wine" "$exe" --batch >second.txt 2>&1
status=$?
[ $status -eq 1 ] || fail "a second run in the directory ended with $status, not 1"
grep -q 'another KALVOR (process [0-9]*) is working in this directory' second.txt ||
  fail "the second run said: $(cat second.txt)"
exec 3>&-
wait "$first"
status=$?
first=
# Its answers ended before the first was given: the run stops with 10.
[ $status -eq 10 ] || fail "the first run ended with $status, not 10, when its answers ended"
[ ! -e KALVOR.LCK ] || fail "the lock file stayed after the runs"
[ ! -e REDOVO.CNF ] || fail "a refused run left a REDOVO.CNF"

[ $failures -eq 0 ] && echo "kalvor.exe --batch: all runs as expected"
[ $failures -eq 0 ]
