#!/usr/bin/env bash
# Builds and runs the benchmarks side by side, prints their tables and writes
# them into bench/RESULTS.md with the date and the machine. Benchmarks
# measure; a figure never makes this script fail.
# Usage: bench/run.sh [build-directory]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

# dialog and whiptail are the prompts KALVOR is compared with; perf and
# valgrind show where the start goes.
missing=()
for p in dialog whiptail linux-perf valgrind; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && command -v apt-get >/dev/null 2>&1; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then as_root=(sudo); else as_root=(false); fi
  fi
  echo "bench: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get install -y -q "${missing[@]}" </dev/null >&2 ||
    { "${as_root[@]}" apt-get update -q </dev/null >&2 &&
      "${as_root[@]}" apt-get install -y -q "${missing[@]}" </dev/null >&2; } ||
    echo "bench: could not install ${missing[*]}; their rows stay empty" >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$build" -j "$jobs" \
  --target kalvor kalvor_bench_steps kalvor_bench_prompt_wait \
  kalvor_scaling_bench kalvor_bench_stops kalvor_bench_echo_calls kalvor_bench_scanners >&2
[ -x "$build/bench/compare/kalvor_ncurses_frames" ] || echo "bench: no ncursesw: the ncurses column stays empty" >&2

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
report=$(mktemp)
trap 'rm -f "$report"' EXIT

{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh\` (\`make bench\`) on $(date -u '+%Y-%m-%d %H:%M UTC'):"
  echo "$(nproc) processors, ${cpu:-unknown CPU}, $(uname -srm)."
  echo "The figures are one run on a shared machine; times move from run to run, bytes do not."
  echo
  echo "## Bytes per step"
  echo
  "$build/bench/compare/kalvor_bench_steps" || echo "kalvor_bench_steps failed ($?)"
  echo
  cat <<'TEXT'
The whole program runs in-process on `examples/DBRIDGE.CFG` with the real renderer and the
machine's xterm-256color entry; the operator's keys come one at a time, each once the screen is
up to date (as at human speed), so every key has its own update. *KALVOR* is what the renderer
sent, *repaint* what drawing the same picture on an unknown screen would have sent, *ncurses*
what ncurses 6 sent for the same pictures (`kalvor_ncurses_frames`: `newterm` on a
pseudo-terminal, with a private copy of the terminfo entry made by `infocmp -x` and `tic -x`
without `smcup` and `rmcup`, so it draws on the normal screen as KALVOR does; it sets the
background to light grey on black and draws each picture cell by cell, then one `doupdate`).

*bound* is computed from the terminfo entry alone, for each update, by code that shares
nothing with the renderer (`bench/compare/lower_bound.cpp`): the fewest bytes over a model
that holds every capability the renderer may use, so that no renderer of that model can send
fewer. In the model every cell gets its final look in reading order from the last operation
that covers it: a glyph at the cursor (its bytes as the renderer's charset sends it: UTF-8,
and on entries that can switch to their line-drawing set and do not say `U8` the single frame
lines as one byte of that set, written in it: `smacs` and `rmacs` switch, and so does `sgr0`
where it holds `rmacs`), `rep` (only of a glyph sent as one
printable ASCII byte, as the renderer does: tmux repeats no other), or an erase at the cursor
(`ech` of any count, `el`, `ed` but never from home) that fills with the pen's background where the
entry has `bce`; an erase may start inside an `el` or `ed` in force, which covers the cells
after it again, and writes may cover erased cells and may rewrite cells that already look right. Between operations the cursor makes the cheapest single move (`cup`,
`home`, or a vertical part `vpa`/`cuu`/`cud`/any number of `cuu1`/`cud1` with a horizontal
part `hpa`/`cuf`/`cub`/any number of `cuf1`/`cub1`/`cr` and a forward move, or rewriting the
cells of the row it leaves); pens are reached by `setaf`, `setab`, `bold`, `blink` and `rev`,
with `sgr0` first where an attribute or a default colour must come back; at the end the cursor
moves to its place and `civis` or `cnorm` follows where the visibility changes. A dynamic
programme over the cell boundaries (its state: the pen, the set, the erase in force, where the
cursor stands) finds the fewest bytes.

*run* is the whole run's bound: the same search made once per update from every state (where
the cursor stands, the pen, the set) the update before can have ended in, each carried with the
fewest bytes that reached it, so that nothing an earlier update set up (well or badly) is taken
from KALVOR; between updates the terminal shows the picture wanted, whatever drew it. States
dearer than the cheapest by more than the longest `cup`, the widest pen change and a set switch
are dropped (from the cheapest those bytes reach them). A step's *run* is what the cheapest way
through its updates spends beyond the cheapest way through the ones before, so the column sums
to the whole run's bound. A ratio below 1.00 for the whole run is a fault of the bound, and
`kalvor_bench_bound_tests` (run by CTest) checks both bounds on hand-worked updates and runs and
on random updates drawn by the renderer. The goals: the whole run at most 1.01 x the whole
run's bound, every update that changes more than 20 cells at most 1.05 x its own bound, and 1
byte per echoed printable key.

Every update of the run (*cells*: changed cells; *bound*: the update's own bound from the state
KALVOR left; *run*: its share of the whole run's bound; *K/run*: KALVOR over that share, below
1.00 where the cheapest way through the run spends in this update what KALVOR spent in the one
before):

TEXT
  echo '```'
  "$build/bench/compare/kalvor_bench_steps" --frames || echo "kalvor_bench_steps failed ($?)"
  echo '```'
  echo
  echo "The same run on other terminfo entries of this machine:"
  echo
  echo "| TERM                   |  KALVOR | ncurses |   bound |     run |  repaint | K / bound |   K / run | worst update | bytes a key |"
  echo "|------------------------|---------|---------|---------|---------|----------|-----------|-----------|--------------|-------------|"
  for term in xterm-256color xterm linux vt100 vt220 rxvt-unicode-256color ansi screen \
      screen-256color tmux-256color; do
    "$build/bench/compare/kalvor_bench_steps" --brief "$term" || echo "| $term | failed |"
  done
  echo
  cat <<'TEXT'
*bound* sums each update's bound from the state KALVOR left, *run* is the whole run's bound
(the goal: KALVOR at most 1.01 of it), *ncurses* what ncurses 6 sent for the same pictures on
that entry. *worst update* is the largest KALVOR / bound over the updates that change more than
20 cells.
The entries of screen and tmux have eight colours (a bright foreground is bold) and neither
`bce` nor `rmam`: blanks on a coloured background must be written (hence their large repaint
figures), the glyph in a row's last column leaves the cursor in a pending wrap, from which the
renderer moves with `cr` first, and a blank written after a bold glyph changes only the
background, as the bound does.
TEXT
  echo
  echo "## Render CPU per update"
  echo
  "$build/bench/compare/kalvor_bench_steps" --cpu || echo "kalvor_bench_steps --cpu failed ($?)"
  echo
  cat <<'TEXT'
The 34 updates of the step table, drawn again by each side in the same benchmark run
(`kalvor_bench_steps --cpu`): 10 rounds, the two sides taking turns on one processor (the
benchmark pins itself to the one it starts on, and the ncurses reference inherits it), each
round 20 passes over the 34 updates. A figure is an update's median over the 20 passes of the side's fastest round
(least time in all), averaged over the step's updates; this machine's speed swings by up to
twice over seconds, and the fastest round is the least disturbed. Below the table, each
round's whole run of KALVOR over the ncurses round just before it, their median and range: the
goal for the whole run (at most ncurses's) is judged by that median, the goal for every step
by the table's ratios. *KALVOR* is the thread CPU
time (`CLOCK_THREAD_CPUTIME_ID`) of one `RenderUpdate`, each update started from the picture the
terminal showed before it, each pass from the terminfo table as it was loaded, so that what the
renderer keeps of a terminal (the expanded strings, the pens) is built again in every pass, as in
one run of the program. *ncurses* is the same clock around `curs_set`, `leaveok`, `wmove`,
`wnoutrefresh` and `doupdate` for the same pictures (`kalvor_ncurses_frames --cpu`), each pass on
a screen of its own from `newterm` that writes to a memory file instead of a terminal; putting
the cells into the grid or into `stdscr` is the program's drawing and is not timed on either
side. The lines below the table say that both drew what the byte table counts: KALVOR's timed
updates sent exactly the recorded bytes, and ncurses's as many bytes as it sent on the
pseudo-terminal. ncurses's figure includes its `write` to the memory file; KALVOR's includes no
write. For comparison, on 2026-12-22 on a 15-processor AMD EPYC: four runs of this benchmark
taking turns with the same benchmark built on the renderer of commit 0834a48 (before it kept its
expanded strings and pens per terminal; its own formatter expanded every string at every use)
gave that renderer 138 to 145 us an update in all, the one of then 33 to 37, ncurses 25 to 27;
three runs each of the renderer of commit 2adf736 (before it weighed moves, erases and `rep` by
their lengths and built only the winner's bytes) and of today's gave 33.6 to 33.8 and 17.6 to
17.7 us, ncurses 26.6 to 27.5 (in instructions under callgrind, 20 passes over the 34 updates:
237.9 and 72.1 million, ncurses 123.2 million). Later the same day, in the same count, the
renderer of commit 441efc3 took 76.0 million and the one that writes the glyphs of a word in one
go, weighs moves by their lengths alone, leaves erases unweighed where writing blanks wins
outright, gives a repaint trial up on the glyphs still to come and expands plain strings without
tiparm 57.7 million.
TEXT
  echo
  echo "## What the % scanners buy"
  echo
  "$build/bench/scanners/kalvor_bench_scanners" 10 || echo "kalvor_bench_scanners failed ($?)"
  echo
  cat <<'TEXT'
`kalvor_bench_scanners` builds `src/platform/terminal_caps.cpp` four times (`bench/scanners`):
with its three hand scanners of terminfo's `%` codes, and without each one, the terminfo
library doing its work instead. Without `ExpandPlainly` every expansion is made by `tiparm`;
without `FewestExpandedBytes` the fewest bytes of every parameterised string are 0 (nothing
sure), so the renderer expands every candidate move and erase and weighs its real length
(and the erase weighing credits the blanks it leaves to write nothing: see below);
without `ReadsOnlyNumbers` every string of the entry is kept. Each build draws the same
workloads, the builds taking turns in one run: the 34 updates of the step table (the standard
run on xterm-256color, recorded by each build's own run of the program) drawn 20 times, each pass
from the table as loaded, as in the step benchmark's CPU table; the render digest's random
updates, 34 a run on a table loaded afresh (180 runs: each run builds its expansions again, as
a run of the program does); and start-up, every installed entry of the digest's list loaded
10 times with `LoadTerminalCaps`. Only `RenderUpdate` or `LoadTerminalCaps` is measured:
instructions under callgrind (`--collect-atstart=no`, collection switched on around those calls),
thread CPU time as each build's least over 10 rounds. The byte table draws the standard run and
the render digest's 400 updates a run with each build. The last table is what `tiparm` does,
in a child of its own, with the strings the check refuses (those of the hostile terminfo tests),
given the numbers the renderer passes.

What each scanner buys, on the figures of 2027-01-02 05:20 UTC (15-processor AMD EPYC, other
builds running beside it, so the times are rougher than the counts):

- `ExpandPlainly` stays: 67.29 against 73.05 million instructions for 20 passes of the standard
  run (8 % fewer; 10.00 against 10.89 ms), 1610 against 1768 million on the random updates (9 %);
  it costs nothing at start-up (it runs only when a string is expanded). The bytes are the same.
- `FewestExpandedBytes` stays: 67.29 against 155.07 million instructions on the standard run
  (57 % fewer; 10.00 against 20.56 ms), 1610 against 2356 million on the random updates (32 %):
  moves and erases that cannot win are not expanded, and an erase is not weighed where writing
  the blanks costs no more. It costs 1.9 thousand instructions a start-up (10898 against 10706
  thousand for 100 loads), a thousandth of a pass. Since an erase is weighed with the rest of its
  row, the count is also a figure of the weighing itself, not only a shortcut: the differing
  blanks amid the row that an erase would leave to write are credited at most `ech`'s fewest
  bytes, and the build without the count credits them nothing. It then chooses one erase of the
  standard run differently and sends 3971 bytes against 3970 (2394 more over the random updates'
  39.86 million), which is why its line of the byte table differs.
- `ReadsOnlyNumbers` buys no instruction (it costs 2.2 thousand a start-up: 10898 against 10674
  thousand for 100 loads, below the timing's noise), and stays for what it refuses: `tiparm`
  given the renderer's numbers for any of those strings reads a number as a string's address and
  the process ends with SIGSEGV, so an entry with such a `cup`, `setaf` or `cuf` would kill the
  program at its first move or colour instead of being drawn without that string. Built
  without it (`-DKALVOR_CAPS_WITHOUT_NUMBER_CHECK` in `CMAKE_CXX_FLAGS`), the real program is
  killed by SIGSEGV on each of the 5 entries of the hostile terminfo tests
  (`kalvor_hostile_tests`, `HostileTerminfo.*`), which all pass with it.
TEXT
  echo
  echo "## First frame and waiting at a prompt"
  echo
  "$build/bench/compare/kalvor_bench_prompt_wait" 10 7 41 || echo "kalvor_bench_prompt_wait failed ($?)"
  echo
  cat <<'TEXT'
Each program runs in the e2e harness's pseudo-terminal (`kalvor_pty_support`, libvterm as the
screen, LANG=C.UTF-8). In every round the programs take turns, each round starting with the
next. The start is timed in 41 rounds that end each run as soon as its first frame is on the
screen; the prompt in 7 further rounds with 10 s of waiting there in all (1.4 s a round). A
figure is the median over the rounds, with the least and the most in brackets. *floor* is a C++
program that only writes (`kalvor_bench_write_floor`, built with the same compiler and flags and
linked with the same C++ runtime): it gets the bytes KALVOR sent up to its first frame in a run
before the rounds, writes them in one `write` and waits for a key. It is what the loader, the
C++ runtime and the terminal cost before a program does anything of its own. *floor + terminfo*
is the same program loading the terminal's terminfo entry with libtinfo's `setupterm` first, as
KALVOR does, to tell that part of KALVOR's start from the rest; the goals are judged against
this one (terminfo is how the platform draws: a program that draws with it cannot do less). The
*ratios* to a floor are taken round by round (each round's figure over the same round's floor's)
and their median is the figure the goals are judged by. *1st frame* is the time from the fork until the
first complete picture is on the emulated screen (KALVOR and the floor: the title window; dialog
and whiptail: the box with its buttons); *CPU to it* and *minor faults* are read from
`/proc/PID/schedstat` and `/proc/PID/stat` at that moment (both count the forked child's few
steps before its exec, the same for every program, and may take in a little of what a program
does just after its frame). *prompt* is the time until the prompt takes keys; *peak KiB* is
`VmHWM` of `/proc/PID/status` at the end of the wait at the prompt, CPU time and wake-ups
(context switches, summed over the rounds) come from `/proc/PID/schedstat` and
`/proc/PID/status` before and after the wait. As a check on the in-process run above,
KALVOR's *tty bytes* here, the real binary's output up to the origin prompt, should equal the
step table's start-up bytes plus its first three updates.
TEXT
  echo
  echo "### Where the start goes"
  echo
  bash "$root/bench/startup/profile.sh" "$build" 80 || echo "bench/startup/profile.sh failed ($?)"
  echo
  cat <<'TEXT'
`bench/startup/profile.sh`: perf's `cpu-clock`, one sample every 20 us, over 80 runs of each
program in a pseudo-terminal (`script`), each run ended 60 ms after it starts; a sample counts
only up to its run's first write of 100 bytes or more (the first frame, marked by the tracepoint
`syscalls:sys_enter_write`). A figure is CPU milliseconds a run: the samples in user code of
the program itself, the loader, libc or libtinfo, each with the page faults taken there; then
`execve`, every other system call, and the rest of the kernel's work (the terminal's write
path, scheduling, the vDSO). perf's own work adds to every column alike, so the sums run above
the CPU time of the table before. The floors' columns say what any C++ program linked this way
(and one that loads terminfo) pays before its first write; what KALVOR pays above them is its
own start.
TEXT
  echo
  bash "$root/bench/startup/instructions.sh" "$build" || echo "bench/startup/instructions.sh failed ($?)"
  echo
  cat <<'TEXT'
`bench/startup/instructions.sh`: the instructions each program runs up to its first frame, under
valgrind's callgrind (the same count on every run, where a clock moves from run to run), each
in an 80 x 25 pseudo-terminal (`script`). strace finds which write is a program's first of 100
bytes or more, and callgrind, dumping its counts before every write, gives the instructions up
to it, split by where they ran (valgrind's own malloc and string functions stand in for libc's
and count there). *drawing the frame* is what KALVOR's renderer took of it (`RenderUpdate` and
all it calls): the first frame is drawn on a screen whose contents are unknown, once for each of
the picture's two commonest blanks erased first, and the shorter is sent.
TEXT
  echo
  bash "$root/bench/startup/resident.sh" "$build" 5 || echo "bench/startup/resident.sh failed ($?)"
  echo
  cat <<'TEXT'
`bench/startup/resident.sh`: what is resident at a prompt, KALVOR at the origin line's question
and the floor + terminfo waiting for its key, each in an 80 x 25 pseudo-terminal (`script`),
from `/proc/PID/smaps` (KiB of each file's mappings together) and `VmHWM`, the median of 5 runs.
The kernel maps a file's pages 64 KiB around each page a program touches, so a library's or the
program's resident part is counted in those windows, and moves by a window or two from run to
run with where the mappings fall. KALVOR's own code is linked with the functions its start
runs side by side (lld and `src/convert/start_functions.txt`), so that the pages mapped around
them hold little else.
TEXT
  echo
  echo "## System calls per echoed key"
  echo
  "$build/bench/syscalls/kalvor_bench_echo_calls" 12 || echo "kalvor_bench_echo_calls failed ($?)"
  echo
  cat <<'TEXT'
The real binary in the e2e harness's pseudo-terminal under `strace -f -qq -o LOG` (strace leads
the terminal's session, kalvor is its child in the foreground group), the overwrite question
answered, then 12 keys typed one at a time at the origin line's question, each once kalvor is
seen blocked waiting for input (`/proc/PID/syscall`, twice in a row) and after the key before
it shows in the output. The calls of a key are those in the log after one key's echo
(`write(1, "a", 1)`) up to and including the next key's echo; the first key's cycle is not
counted. The goal is at most 3: one wait, one read, one write. The ncurses reference only draws
recorded pictures and reads no keys, so it has no figure here.
TEXT
  echo
  echo "## Many echo areas"
  echo
  echo '```'
  "$build/bench/scaling/kalvor_scaling_bench" --rounds 3 10 1000 100000 1000000 2>/dev/null ||
    echo "kalvor_scaling_bench failed ($?)"
  echo '```'
  echo
  cat <<'TEXT'
The real binary on generated configurations, in both modes, 3 rounds in which the sizes and the
modes take turns; each figure is the median of its size's runs. *typed ahead*: in a
pseudo-terminal, every area prompt answered by Enter typed ahead in one go. *batch*: `kalvor
--batch` with no terminal, the answers (an empty line per area) written to its standard input
through a pipe as fast as it takes them, the transcript to a file; its peak memory is read
when it stops at its exit (the benchmark traces it for that one event alone, `PTRACE_O_TRACEEXIT`),
the typed-ahead run's in its closing pause. *CPU us/ar* is the CPU time per area beyond the
smallest run: the cost per area stays flat when it changes little from 1,000 to 1,000,000
areas. *peak RSS* is the most resident memory of the program (`VmHWM`, after every area), with
its range over the rounds, and *RSS/first* each round's peak over the same round's smallest run
(median): the memory stays flat when that changes little from 1,000 to 1,000,000 areas (the
10-area run never scrolls the area window, so it runs less of the program's code).
The smallest and the largest run of each mode are made again under `strace -f`: *dir scans*
are the directory listings read to their end, *file writes* the writes to descriptors other
than 0, 1 and 2 (the new `REDOVO.CNF`, written in 128-byte blocks); the row *per area* is the
calls per area beyond the smallest run. In both modes the calls per area are `REDOVO.CNF`'s
writes (0.52) and `DBRIDGE.CFG`'s reads (0.38); the batch transcript adds a write per 4 KiB.

The goals, in the last table: a batch run makes at most 1 system call per area and takes no
more CPU per area than the typed-ahead run (its kernel part in brackets); in both modes the
peak memory of the largest run is at most 1.05 times the smallest run's, and the CPU per area
from 100,000 to 1,000,000 areas at most 1.25 times that from 1,000 to 100,000 (linear time).

For comparison, on 2027-01-02 on the same 15-processor AMD EPYC, this benchmark (3 rounds, 10 to
1,000,000 areas) run on the binary of commit 3f62380, before the batch transcript was held back
until a wait or a full 4 KiB block and the stop pipe was read only after a signal, gave the batch
run 5.81 system calls per area (3.28 reads, 2 of them of the empty stop pipe; 2.52 writes) and
7.97 us of CPU per area, against 0.91 and 3.15 typed ahead; this section's previous run, before
the change below, 0.92 and 3.24 (kernel 0.88) against 0.91 and 3.08 (0.87), 5 % over (the
typed-ahead run's fewer terminal bytes since then are the renderer's). Both modes ran as many
instructions per area, and the batch run spent them on a picture no one sees: every area
prompt placed cell by cell into the grid, fitted to the window and scrolled out of it. A batch
platform now says in its description that its picture is not shown, and the console then hands
its text to the transcript alone (no cell, no cursor move, no bell; the prompt neither fitted
nor coloured), the transcript bytes unchanged. Counted by callgrind (the real binary, 1,000 and
11,000 areas, the difference over 10,000), a batch area costs 10,312 instructions instead of
13,653, against 13,131-13,521 typed ahead (the typed-ahead count moves with how the keys arrive);
the CPU per area is 2.84 us batch against 3.22 typed ahead, 0.88 of it, with the kernel's part
(`REDOVO.CNF`'s writes and `DBRIDGE.CFG`'s reads in both modes) 0.89 against 0.84. What did not
help: copying the plain start of a transcribed run and taking the rest a character at a time in
place of one look over the run first (62 instructions an area more), and finding the line's
trailing blanks once per line end instead of twice (no change). The peak memory at 1,000,000
areas is 2,052 KiB batch and 2,128 KiB typed ahead, as at 10.
TEXT
  echo
  echo "## Time to stop"
  echo
  "$build/bench/stops/kalvor_bench_stops" 5 || echo "kalvor_bench_stops failed ($?)"
  echo
  cat <<'TEXT'
Each run starts the real binary afresh in the e2e harness's pseudo-terminal
(`kalvor_pty_support`), brings it to the state, stops it, and times from the action to the
moment the benchmark reaps the child; a SIGCHLD handler wakes the harness's wait, so the reap
follows the end at once. The states: reading a 100 GB sparse `DBRIDGE.CFG` (no `REDOVO.CNF`,
so no question comes first; the action comes 300 ms after the first read of the file shows in
`/proc`), waiting at the default level prompt, 300 ms into the 2 s pause after the last notes
page, waiting on notes page 2, waiting at an area prompt with the terminal stalled (its output
left unread, window-size signals sent until kalvor is blocked writing the repaint), and during
the commit of the new `REDOVO.CNF`: kalvor runs under `strace -D` (it stays the terminal's child
and session leader), which holds the new file's fsync 400 ms at its entry, and the action comes
100 ms into it, so that row includes the rest of the delay, about 300 ms; the row is left out
when strace is missing or cannot trace. The ways of stopping: Ctrl-C typed as the byte 0x03,
SIGTERM and SIGHUP sent to kalvor with kill, and the terminal's end, the pseudo-terminal's
master closed (kalvor leads the terminal's session, so it gets SIGHUP and its input ends).
Every stop is given 10 s; a child still running then is killed, and its figure reads
"> 10 s (killed)". *met* compares the worst run with the goal. These are one machine's
figures, a few runs each.
TEXT
} >"$report"

cat "$report"
cp "$report" "$root/bench/RESULTS.md"
echo "bench: written to bench/RESULTS.md" >&2
