#!/usr/bin/env bash
# make test, once the build is done: runs every test with ctest and prints
# one line a test that fits in 80 columns (its number, how it ended, its
# time and its name, cut in the middle with ~ where it is longer), every
# failure's output in full and ctest's summary. Ends with ctest's status.
# Usage: bash tools/run-tests.sh build-folder [jobs [ctest-arguments...]]
set -uo pipefail

build=${1:-build}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
shift $(($# < 2 ? $# : 2))
width=80

# ctest pads every name with dots to the longest one, and the names of
# parameterized tests carry their parameter twice ("Suite/Test/xterm  #
# GetParam() = xterm"), so its own lines run to 200 columns.
result='^ *([0-9]+/[0-9]+) +Test +#[0-9]+: (.*[^ .]) \.+ *(\*\*\*)?([A-Z][^*]*[^ ]) +([0-9.]+) sec$'
shorten() {
  local number=$1 name=${2%%  # GetParam() = *} status=$4 seconds=$5 word line room end
  case $status in
    Passed) word=ok ;;
    # A test that could not start at all ("Not Run") counts as failed.
    Skipped | "Not Run (Disabled)") word=skipped ;;
    *) word=FAILED ;;
  esac
  line=$(printf '%7s %-7s %6ss  ' "$number" "$word" "$seconds")
  room=$((width - ${#line}))
  # A name too long keeps its start and its end, where the parameters of
  # a parameterized test are, joined by ~. A failure keeps its whole name.
  if [ "$word" != FAILED ] && [ ${#name} -gt $room ]; then
    end=$(((room - 1) / 2))
    name="${name:0:room-1-end}~${name: -end}"
  fi
  printf '%s%s\n' "$line" "$name"
}

cd "$build" || exit 1
ctest --output-on-failure -j "$jobs" --timeout 600 "$@" 2>&1 |
  while IFS= read -r line; do
    if [[ $line =~ ^\ +Start\ +[0-9]+: ]]; then
      continue
    elif [[ $line =~ $result ]]; then
      shorten "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}" \
        "${BASH_REMATCH[4]}" "${BASH_REMATCH[5]}"
    else
      printf '%s\n' "$line"
    fi
  done
exit "${PIPESTATUS[0]}"
