#!/usr/bin/env bash
# Where the start goes: perf's cpu-clock sampled every 20 us over many runs
# of KALVOR and of the two floors of the first-frame table, each run in a
# pseudo-terminal (script) and ended 60 ms after it starts. A sample counts
# only up to its run's first write of 100 bytes or more (the first frame; the
# tracepoint syscalls:sys_enter_write marks it). Prints a markdown table of
# CPU milliseconds a run by where the time went, or one line saying why it
# could not measure. perf's own work adds to every column alike. Measures
# only; never fails.
# Usage: bench/startup/profile.sh BUILD-DIRECTORY [RUNS]
# (KEEP_WORK=1 keeps its scratch directory: perf's data and what each run
# printed, NAME.out.)
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: profile.sh BUILD-DIRECTORY [RUNS]}
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${2:-80}
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

say_not_measured() {
  echo "Not measured: $1."
  exit 0
}

command -v perf >/dev/null 2>&1 || say_not_measured "perf is not installed"
command -v script >/dev/null 2>&1 || say_not_measured "script (util-linux) is not installed"
perf record -q -e cpu-clock -e syscalls:sys_enter_write -o "$work/probe.data" true \
  >/dev/null 2>&1 || say_not_measured "perf cannot record cpu-clock and syscalls:sys_enter_write here"

kalvor=$build/kalvor
floor=$build/bench/compare/kalvor_bench_write_floor
terminfo_floor=$build/bench/compare/kalvor_bench_terminfo_floor
for program in "$kalvor" "$floor" "$terminfo_floor"; do
  [ -x "$program" ] || say_not_measured "$program is not built"
done
cp "$root/examples/DBRIDGE.CFG" "$work/"
# The floors write a picture as long as KALVOR's first two writes.
picture=$(printf 'x%.0s' $(seq 1 321))

cat >"$work/runs.sh" <<'EOF'
# Runs "$@" $RUNS times with the terminal as standard input, each ended 60 ms in.
for _ in $(seq 1 "$RUNS"); do
  "$@" </dev/tty &
  pid=$!
  sleep 0.06
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
EOF

# Records one program; its samples go to $work/NAME.txt.
record() {
  local name=$1
  shift
  (cd "$work" && RUNS=$runs TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    script -qfec "perf record -q -e cpu-clock -c 20000 -e syscalls:sys_enter_write -g \
      -o '$work/$name.data' bash '$work/runs.sh' $*" /dev/null >"$work/$name.out" 2>&1)
  perf script -i "$work/$name.data" -F comm,pid,time,event,ip,sym,dso,trace \
    >"$work/$name.txt" 2>/dev/null
}
record kalvor "$kalvor"
record floor "$floor" "$picture"
record terminfo "$terminfo_floor" "$picture"

# One program's samples: the CPU ms a run in each part, up to the first frame.
tally() {
  local comm
  comm=$(basename "$2" | cut -c1-15)
  awk -v comm="$comm" -v name="$1" -v period_ms=0.02 '
    function hex(text,   value, i) {
      value = 0
      for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    function part_of(dso) {
      if (dso ~ /ld-linux/) return "the loader (ld.so)"
      if (dso ~ /libc\.so/) return "libc"
      if (dso ~ /libtinfo/) return "libtinfo"
      if (dso ~ /kernel|vdso/) return "other kernel work"
      return "the program itself"
    }
    function flush() {
      if (header == "") return
      split(header, h, " ")
      if (h[1] != comm) { header = ""; n = 0; return }
      pid = h[2]
      if (header ~ /sys_enter_write/) {
        # "count: 0x212", or "count=530" where perf cannot parse the format
        # of the tracepoint and prints the raw fields.
        count = -1
        if (match(header, /count: 0x[0-9a-f]+/)) count = hex(substr(header, RSTART + 9, RLENGTH - 9))
        else if (match(header, /count=[0-9]+/)) count = substr(header, RSTART + 6, RLENGTH - 6) + 0
        if (count >= 100 && !(pid in done)) { done[pid] = 1; frames++ }
      } else if (!(pid in done) && n > 0) {
        if (dso[1] ~ /kernel/) {
          part = "other kernel work"
          for (i = 1; i <= n; i++) {
            if (sym[i] ~ /^__x64_sys_execve/) { part = "execve"; break }
            if (sym[i] ~ /^(__x64_sys_|__do_sys_)/) { part = "other system calls"; break }
            if (sym[i] ~ /^asm_exc_page_fault/) {
              for (j = i + 1; j <= n; j++) if (dso[j] !~ /kernel/) { part = part_of(dso[j]); break }
              break
            }
          }
        } else {
          part = part_of(dso[1])
        }
        ms[part] += period_ms
      }
      header = ""; n = 0
    }
    /^$/ { flush(); next }
    header == "" { header = $0; next }
    {
      n++
      line = $0
      sub(/^[ \t]*[0-9a-f]+[ \t]+/, "", line)
      dso[n] = line; sub(/.*\(/, "", dso[n]); sub(/\)[ \t]*$/, "", dso[n])
      sym[n] = line; sub(/[ \t]*\(.*$/, "", sym[n]); sub(/\+0x[0-9a-f]+$/, "", sym[n])
    }
    END {
      flush()
      for (p in ms) printf "%s\t%s\t%.3f\n", name, p, (frames > 0 ? ms[p] / frames : 0)
      printf "%s\truns\t%d\n", name, frames
    }' "$work/$1.txt"
}
{
  tally kalvor "$kalvor"
  tally floor "$floor"
  tally terminfo "$terminfo_floor"
} >"$work/tally.tsv"

awk -F '\t' -v runs="$runs" '
  { ms[$1, $2] = $3 }
  END {
    printf "CPU ms a run up to the first frame, %d runs of each, sampled every 20 us\n\n", runs
    printf "| %-22s | %8s | %8s | %16s |\n", "part", "KALVOR", "floor", "floor + terminfo"
    printf "|%s|%s|%s|%s|\n", "------------------------", "----------", "----------", "------------------"
    n = split("the program itself|the loader (ld.so)|libc|libtinfo|execve|other system calls|other kernel work", order, "|")
    for (i = 1; i <= n; i++) {
      p = order[i]
      printf "| %-22s | %8.3f | %8.3f | %16.3f |\n", p, ms["kalvor", p], ms["floor", p], ms["terminfo", p]
      total["kalvor"] += ms["kalvor", p]; total["floor"] += ms["floor", p]; total["terminfo"] += ms["terminfo", p]
    }
    printf "| %-22s | %8.3f | %8.3f | %16.3f |\n", "in all", total["kalvor"], total["floor"], total["terminfo"]
    printf "\nRuns that reached their first frame: KALVOR %d, floor %d, floor + terminfo %d.\n",
      ms["kalvor", "runs"], ms["floor", "runs"], ms["terminfo", "runs"]
  }' "$work/tally.tsv"
