#!/usr/bin/env bash
# Runs every fuzz target of a built fuzz tree for a set time, all at once,
# each on a scratch copy of its seed corpus: new inputs go to the scratch
# directory, never into the tree. Fails when any target finds a crash, a
# sanitizer report or a broken rule; the input is kept under the build tree.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS}
# Absolute paths only: two targets run the program in a scratch directory
# they change into, and libFuzzer reads and writes its files from there.
build=$(cd "$build" && pwd)
seeds=$(pwd)/fuzz/corpus
targets=(read_line_fuzzer conversion_fuzzer key_decoder_fuzzer render_fuzzer caps_fuzzer)

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$artifacts/$target"
  # -timeout: an input that runs for 10 s is a hang; the targets take
  # milliseconds.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target/" \
    "$work/$target" "$seeds/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz: $target FOUND A FAULT; the input is in $artifacts/$target/" >&2
    grep -E -A20 'fuzz rule broken|ERROR:|runtime error' "$work/$target.log" | head -40 >&2 || tail -40 "$work/$target.log" >&2
  fi
done
exit $failed
