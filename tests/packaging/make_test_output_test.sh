#!/usr/bin/env bash
# make test, in a copy of the Makefile beside a small CMake project of
# stand-in tests: the build's output goes to build/build.log, not the
# terminal; each test is one line of at most 80 columns, parameterized names
# included; a failure's own output is shown in full; the run fails when a
# test fails, and when the build fails, then with the end of the build's log.
# Usage: make_test_output_test.sh source-folder
set -uo pipefail
src=$1
# The make that runs this test (make test CXX=clang++, say) passes its own
# variables down; the copy is run as a person would run it, with none.
unset MAKEFLAGS MFLAGS MAKELEVEL CXX
command -v cmake >/dev/null 2>&1 || { echo "skipped: cmake is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

project() {  # folder CMake-lines...
  local folder=$1; shift
  mkdir -p "$folder/tools"
  cp "$src/Makefile" "$folder/"
  cp "$src/tools/run-tests.sh" "$folder/tools/" 2>/dev/null
  # Everything is installed already.
  printf '#!/bin/sh\nexit 0\n' >"$folder/tools/install-deps.sh"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(standin NONE)' \
    'message(STATUS "a line of the build itself")' 'enable_testing()' "$@" >"$folder/CMakeLists.txt"
}
run_make_test() {  # folder: stdout and stderr in folder/out, status in folder/status
  make -C "$1" --no-print-directory test JOBS=2 >"$1/out" 2>&1
  echo $? >"$1/status"
  echo "--- make test in $(basename "$1"), status $(cat "$1/status")"
  cat "$1/out"
}

# A long parameterized name as gtest_discover_tests gives it, two passes,
# a skip and a failure.
long='Displays/RenderOnDisplay.WindowsOpenAndCloseOverText/xterm_256color_without_shortcuts  # GetParam() = xterm-256color without shortcuts'
project "$work/tests" \
  "add_test(NAME \"$long\" COMMAND true)" \
  'add_test(NAME Short.Passes COMMAND true)' \
  'add_test(NAME Stand.Skips COMMAND sh -c "exit 77")' \
  'set_tests_properties(Stand.Skips PROPERTIES SKIP_RETURN_CODE 77)' \
  'add_test(NAME Stand.Fails COMMAND sh -c "echo the first line of the failure && echo its last line && false")'
run_make_test "$work/tests"
out=$(cat "$work/tests/out")
[ "$(cat "$work/tests/status")" -ne 0 ] || fail tests "make test ended with 0 although a test failed"
grep -qF 'a line of the build itself' <<<"$out" && fail tests "the build's output is on the terminal"
grep -qF 'a line of the build itself' "$work/tests/build/build.log" 2>/dev/null ||
  fail tests "the build's output is not in build/build.log"
grep -qx 'the first line of the failure' <<<"$out" && grep -qx 'its last line' <<<"$out" ||
  fail tests "the failure's output is not shown in full"
for name in Short.Passes Stand.Skips Stand.Fails 'Displays/RenderOnDisplay'; do
  [ "$(grep -cF "$name" <<<"$out")" -ge 1 ] || fail tests "no line names $name"
done
# The parameterized name keeps its end, where it differs from its siblings.
grep -F 'Displays/RenderOnDisplay' <<<"$out" | grep -q 'without_shortcuts' ||
  fail tests "the line of the parameterized test lost the end of its name"
wide=$(awk 'length($0) > 80' <<<"$out")
[ -z "$wide" ] || fail tests "lines wider than 80 columns:
$wide"

# The build fails: make test fails too and shows the end of the log.
project "$work/broken" \
  'add_custom_target(broken ALL COMMAND sh -c "echo the compiler says no && false")' \
  'add_test(NAME Never.Runs COMMAND true)'
run_make_test "$work/broken"
out=$(cat "$work/broken/out")
[ "$(cat "$work/broken/status")" -ne 0 ] || fail broken "make test ended with 0 although the build failed"
grep -qF 'the compiler says no' <<<"$out" || fail broken "the end of the build's log is not shown"
grep -qF 'Never.Runs' <<<"$out" && fail broken "the tests ran after the build failed"
wide=$(awk 'length($0) > 80' <<<"$out")
[ -z "$wide" ] || fail broken "lines wider than 80 columns:
$wide"
[ $failures -eq 0 ]
