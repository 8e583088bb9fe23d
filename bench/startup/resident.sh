#!/usr/bin/env bash
# What is resident at a prompt: KALVOR waiting at the origin line's question
# and the floor that loads the terminfo entry waiting for its key, each in an
# 80 x 25 xterm-256color pseudo-terminal (script), read from
# /proc/PID/smaps: KiB resident by mapping, summed over each file's
# mappings, with VmHWM below. Prints a markdown table, or one line saying
# why it could not read. Measures only; never fails.
# Usage: bench/startup/resident.sh BUILD-DIRECTORY [RUNS]
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: resident.sh BUILD-DIRECTORY [RUNS]}
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v script >/dev/null 2>&1 || { echo "Not read: script (util-linux) is not installed."; exit 0; }
kalvor=$build/kalvor
terminfo_floor=$build/bench/compare/kalvor_bench_terminfo_floor
for program in "$kalvor" "$terminfo_floor"; do
  [ -x "$program" ] || { echo "Not read: $program is not built."; exit 0; }
done

# One run of NAME: "$@" started in the work directory's copy, read once
# TEXT shows; appends "NAME<TAB>part<TAB>KiB" lines to $work/rss.tsv.
read_one() {
  local name=$1 text=$2
  shift 2
  local dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$root/examples/DBRIDGE.CFG" "$dir/"
  # script's input stays open (the floor ends when its terminal's input does).
  (cd "$dir" && sleep 3 | TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout -s TERM 20 \
    script -qfec "stty cols 80 rows 25; $* </dev/tty & echo \$! >'$dir/pid'; wait" \
    "$dir/screen" >/dev/null 2>&1) &
  local runner=$!
  # (script's log starts with the command, so the floor's picture shows at
  # once: the wait after the program's start covers its frame.)
  for _ in $(seq 1 100); do
    [ -s "$dir/pid" ] && grep -q "$text" "$dir/screen" 2>/dev/null && break
    sleep 0.05
  done
  sleep 0.5
  local pid
  pid=$(cat "$dir/pid" 2>/dev/null)
  if [ -n "$pid" ] && [ -r "/proc/$pid/smaps" ]; then
    awk -v name="$name" -v program="$(basename "$1")" '
      /^[0-9a-f]+-[0-9a-f]+ / {
        file = NF >= 6 ? $6 : "(anonymous)"; sub(/.*\//, "", file)
        if (file == program) file = "the program"
      }
      /^Rss:/ { kib[file] += $2 }
      END { for (f in kib) printf "%s\t%s\t%d\n", name, f, kib[f] }' "/proc/$pid/smaps"
    awk -v name="$name" '/^VmHWM:/ { printf "%s\tVmHWM\t%d\n", name, $2 }' "/proc/$pid/status"
    kill -TERM "$pid" 2>/dev/null
  fi
  wait "$runner" 2>/dev/null
}
picture=$(printf 'x%.0s' $(seq 1 500))
for run in $(seq 1 "$runs"); do
  read_one kalvor "Is this ok" "$kalvor" >>"$work/rss.tsv"
  read_one floor "xxxxxxxxxx" "$terminfo_floor" "$picture" >>"$work/rss.tsv"
done

# The median over the runs of each part (a part missing in a run counts 0).
awk -F '\t' -v runs="$runs" '
  { values[$1, $2] = values[$1, $2] " " $3; parts[$2] = 1 }
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = n + 1; i <= runs; i++) v[i] = 0
    n = runs
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((n + 1) / 2)]
  }
  END {
    printf "KiB resident at a prompt by mapping, median of %d runs\n\n", runs
    printf "| %-28s | %8s | %16s |\n", "mapping", "KALVOR", "floor + terminfo"
    printf "|%s|%s|%s|\n", "------------------------------", "----------", "------------------"
    for (p in parts) if (p != "VmHWM") order[++n] = p
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (order[j] < order[i]) { t = order[i]; order[i] = order[j]; order[j] = t }
    for (i = 1; i <= n; i++) {
      k = median(values["kalvor", order[i]]); f = median(values["floor", order[i]])
      if (k == 0 && f == 0) continue
      printf "| %-28s | %8d | %16d |\n", order[i], k, f
    }
    printf "| %-28s | %8d | %16d |\n", "VmHWM, the peak", median(values["kalvor", "VmHWM"]), median(values["floor", "VmHWM"])
  }' "$work/rss.tsv"
