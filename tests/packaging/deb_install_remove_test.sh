#!/usr/bin/env bash
# The .deb installs with dpkg -i (kalvor on the PATH in /usr/bin, its manual
# page in place) and dpkg -r then removes every file it brought, dpkg --purge
# the rest. Needs root; left alone where kalvor is installed already.
# Usage: deb_install_remove_test.sh folder-of-the-deb
set -uo pipefail
debs=("$1"/kalvor_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "skipped: no .deb was built (see packaging.deb_contents)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: dpkg -i and dpkg -r need root"; exit 77; }
command -v dpkg >/dev/null 2>&1 || { echo "skipped: dpkg is not installed"; exit 77; }
# In any state but not-installed: installed, unpacked, or removed with its
# configuration files kept.
known_to_dpkg() {
  local status
  status=$(dpkg-query -W -f='${Status}' kalvor 2>/dev/null) && [ -n "$status" ] && [[ $status != *not-installed ]]
}
if known_to_dpkg; then
  echo "skipped: a kalvor package is installed on this machine already; not touching it"
  exit 77
fi

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
files=(/usr/bin/kalvor /usr/share/man/man1/kalvor.1.gz /usr/share/doc/kalvor/copyright /usr/share/doc/kalvor/changelog.gz)

dpkg -i "$deb" || { echo "FAIL: dpkg -i $deb"; dpkg --purge kalvor; exit 1; }
dpkg-query -W -f='${Status}\n' kalvor | grep -qx 'install ok installed' || fail "dpkg does not list kalvor as installed"
for f in "${files[@]}"; do [ -f "$f" ] || fail "dpkg -i put no $f"; done
[ "$(PATH=/usr/bin:/bin command -v kalvor)" = /usr/bin/kalvor ] || fail "kalvor is not /usr/bin/kalvor on the PATH"
/usr/bin/kalvor --version || fail "/usr/bin/kalvor --version fails"

dpkg -r kalvor || fail "dpkg -r kalvor"
for f in "${files[@]}"; do [ ! -e "$f" ] || fail "dpkg -r left $f"; done
dpkg --purge kalvor || fail "dpkg --purge kalvor"
if known_to_dpkg; then
  fail "dpkg still lists kalvor after --purge"
fi
[ $failures -eq 0 ]
