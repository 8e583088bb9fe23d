#!/usr/bin/env bash
# lintian reports no error on the .deb that make package built.
# Usage: deb_lintian_test.sh folder-of-the-deb
set -uo pipefail
debs=("$1"/kalvor_*.deb)
[ -f "${debs[0]}" ] || { echo "skipped: no .deb was built (see packaging.deb_contents)"; exit 77; }
command -v lintian >/dev/null 2>&1 || { echo "skipped: lintian is not installed"; exit 77; }

report=$(lintian --no-tag-display-limit "${debs[0]}" 2>&1)
status=$?
echo "$report"
if grep -q '^E: ' <<<"$report"; then
  echo "FAIL: lintian reports errors"
  exit 1
fi
[ $status -eq 0 ] || { echo "FAIL: lintian ended with status $status"; exit 1; }
