#!/usr/bin/env bash
# Writes src/convert/start_functions.txt: the symbols of the functions KALVOR
# runs from its start up to the first prompt on examples/DBRIDGE.CFG (in an
# 80 x 25 xterm-256color pseudo-terminal, under valgrind's callgrind), one a
# line. The linker lays those out together (CMakeLists.txt), so that the
# pages of code a start maps in hold little else. Run it again after a change
# that moves the start's work to other functions; a stale list still links,
# it only keeps fewer of those pages together.
# Usage: bench/startup/start_functions.sh BUILD-DIRECTORY
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: start_functions.sh BUILD-DIRECTORY}
case $build in /*) ;; *) build=$PWD/$build ;; esac
kalvor=$build/kalvor
for tool in valgrind callgrind_control script python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "start_functions.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$kalvor" ] || { echo "start_functions.sh: $kalvor is not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/DBRIDGE.CFG" "$work/"

# KALVOR under callgrind until the origin line's question shows, then the
# counts are dumped (callgrind_control) and the run ended.
(cd "$work" && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  timeout -s TERM 60 script -qfec "stty cols 80 rows 25; valgrind -q --tool=callgrind \
    --demangle=no --callgrind-out-file='$work/run.out' '$kalvor' </dev/tty" "$work/screen" \
  >/dev/null 2>&1) &
runner=$!
for _ in $(seq 1 300); do
  grep -q "Is this ok" "$work/screen" 2>/dev/null && break
  sleep 0.1
done
sleep 0.5
traced=""
for pid in $(pgrep -f -- "--callgrind-out-file=$work/run.out" || true); do
  case $(cat "/proc/$pid/comm" 2>/dev/null) in callgrind*) traced=$pid ;; esac
done
if [ -n "$traced" ]; then
  callgrind_control -d "$traced" >/dev/null 2>&1 || true
  sleep 1
  kill -TERM "$traced" 2>/dev/null || true
fi
wait "$runner" 2>/dev/null || true
dump=$(ls "$work"/run.out.* 2>/dev/null | head -n 1)
[ -n "$dump" ] || { echo "start_functions.sh: callgrind left no dump at the prompt" >&2; exit 1; }

python3 - "$dump" "$(basename "$kalvor")" >"$root/src/convert/start_functions.txt" <<'PY'
import re, sys

dump, program = sys.argv[1], sys.argv[2]
# The entry point runs first in every start; callgrind calls it "(below
# main)", a name the linker does not know.
objects, names, current, seen, order = {}, {}, None, {"_start"}, ["_start"]
for line in open(dump):
    line = line.rstrip("\n")
    m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
    if m:
        if m.group(3): objects[m.group(2)] = m.group(3)
        if m.group(1) == "ob": current = objects.get(m.group(2), "")
        continue
    m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
    if not m: continue
    if m.group(3): names[m.group(2)] = m.group(3)
    if m.group(1) != "fn" or not (current or "").endswith("/" + program): continue
    name = names[m.group(2)]
    # Addresses without a symbol, and the split-off cold parts, stay out.
    if name.startswith("0x") or name.endswith(".cold") or name in seen: continue
    seen.add(name)
    order.append(name)
print("\n".join(order))
PY
echo "start_functions.sh: $(wc -l <"$root/src/convert/start_functions.txt") functions" >&2
