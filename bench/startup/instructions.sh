#!/usr/bin/env bash
# Where the start goes, counted: the instructions KALVOR and the two floors
# of the first-frame table run up to their first frame, under valgrind's
# callgrind (the same count on every run, unlike a clock), each in an
# 80 x 25 pseudo-terminal (script). The first frame is a program's first
# write of 100 bytes or more: strace finds which write that is, and
# callgrind, dumping its counts before every write, gives the instructions
# up to it. Prints a markdown table of thousands of instructions by where
# they ran, or one line saying why it could not count. Counts only; never
# fails.
# Usage: bench/startup/instructions.sh BUILD-DIRECTORY
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: instructions.sh BUILD-DIRECTORY}
case $build in /*) ;; *) build=$PWD/$build ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say_not_counted() {
  echo "Not counted: $1."
  exit 0
}

for tool in valgrind strace script python3; do
  command -v "$tool" >/dev/null 2>&1 || say_not_counted "$tool is not installed"
done
kalvor=$build/kalvor
floor=$build/bench/compare/kalvor_bench_write_floor
terminfo_floor=$build/bench/compare/kalvor_bench_terminfo_floor
for program in "$kalvor" "$floor" "$terminfo_floor"; do
  [ -x "$program" ] || say_not_counted "$program is not built"
done
cp "$root/examples/DBRIDGE.CFG" "$work/"

# Runs "$@" in the work directory in a pseudo-terminal of 80 x 25 for a
# second and a half, ended then (each program waits for a key after its
# frame).
in_terminal() {
  (cd "$work" && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    timeout -s TERM 20 script -qfec "stty cols 80 rows 25; $* </dev/tty & pid=\$!; sleep 1.5; \
      kill -TERM \$pid 2>/dev/null; wait \$pid" /dev/null >/dev/null 2>&1)
}

# Counts one program: NAME.parts (callgrind's dumps) and NAME.writes.
count() {
  local name=$1
  shift
  in_terminal strace -qq -e trace=write -o "$work/$name.writes" "$@"
  in_terminal valgrind -q --tool=callgrind --dump-before=write \
    --callgrind-out-file="$work/$name.parts" "$@"
}
count kalvor "$kalvor"
# The floors write a picture as long as KALVOR's first frame.
length=$(sed -n 's/^write(.* = \([0-9]*\)$/\1/p' "$work/kalvor.writes" | awk '$1 >= 100 { print; exit }')
picture=$(printf 'x%.0s' $(seq 1 "${length:-500}"))
count floor "$floor" "$picture"
count terminfo "$terminfo_floor" "$picture"

python3 - "$work" <<'PY'
import glob, os, re, sys

work = sys.argv[1]
order = ["the program itself", "the loader (ld.so)", "libc", "libtinfo"]

def part_of(obj):
    if "ld-linux" in obj: return "the loader (ld.so)"
    if "libc.so" in obj: return "libc"
    if "libtinfo" in obj: return "libtinfo"
    # valgrind's preload stands in for libc's malloc and string functions.
    if "vgpreload" in obj: return "libc"
    return "the program itself"

def frame_write(name):
    # The 1-based number of the first write of 100 bytes or more.
    number = 0
    for line in open(os.path.join(work, name + ".writes")):
        match = re.match(r"write\(\d+, .*\)\s+=\s+(\d+)$", line.strip())
        if not match: continue
        number += 1
        if int(match.group(1)) >= 100: return number
    return None

def self_costs(path, into, render):
    # Instructions by object (self cost), and the inclusive cost of the
    # calls into RenderUpdate from outside it.
    objects, names, current, caller, callee, after_call = {}, {}, None, "", "", False
    for line in open(path):
        line = line.rstrip("\n")
        m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3): objects[m.group(2)] = m.group(3)
            if m.group(1) == "ob": current = objects.get(m.group(2), "")
            continue
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3): names[m.group(2)] = m.group(3)
            if m.group(1) == "fn": caller = names.get(m.group(2), "")
            else: callee = names.get(m.group(2), "")
            continue
        if line.startswith("calls="):
            after_call = True
            continue
        m = re.match(r"^[+-]?\d+ (\d+)$", line) or re.match(r"^\* (\d+)$", line)
        if not m: continue
        if after_call:
            after_call = False
            if "RenderUpdate" in callee and "RenderUpdate" not in caller:
                render[0] += int(m.group(1))
            continue
        into[part_of(current or "")] = into.get(part_of(current or ""), 0) + int(m.group(1))

table, renders, problems = {}, {}, []
for name in ["kalvor", "floor", "terminfo"]:
    frame = frame_write(name)
    parts = sorted(glob.glob(os.path.join(work, name + ".parts.*")),
                   key=lambda p: int(p.rsplit(".", 1)[1]))
    if frame is None or len(parts) < frame:
        problems.append(name); table[name] = {}; renders[name] = 0
        continue
    costs, render = {}, [0]
    for part in parts[:frame]: self_costs(part, costs, render)
    table[name] = costs; renders[name] = render[0]

print("Thousands of instructions up to the first frame, counted by callgrind\n")
print("| %-26s | %9s | %9s | %16s |" % ("part", "KALVOR", "floor", "floor + terminfo"))
print("|%s|%s|%s|%s|" % ("-" * 28, "-" * 11, "-" * 11, "-" * 18))
totals = {name: sum(table[name].values()) for name in table}
for part in order:
    if all(table[n].get(part, 0) == 0 for n in table): continue
    print("| %-26s | %9.1f | %9.1f | %16.1f |" % (part, table["kalvor"].get(part, 0) / 1000,
          table["floor"].get(part, 0) / 1000, table["terminfo"].get(part, 0) / 1000))
print("| %-26s | %9.1f | %9.1f | %16.1f |" % ("in all", totals["kalvor"] / 1000,
      totals["floor"] / 1000, totals["terminfo"] / 1000))
print("| %-26s | %9.1f | %9s | %16s |" % ("of it, drawing the frame", renders["kalvor"] / 1000, "-", "-"))
if totals["terminfo"] > 0:
    print("\nKALVOR's instructions over the floor + terminfo's: %.2f." % (totals["kalvor"] / totals["terminfo"]))
if problems:
    print("\nNo first frame was seen for: %s." % ", ".join(problems))
PY
