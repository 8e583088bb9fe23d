#!/usr/bin/env bash
# make screenshots: runs KALVOR on examples/DBRIDGE.CFG in xterm under a
# private Xvfb server, types a sysop's answers with xdotool and captures the
# xterm window with ImageMagick's import at four moments, into doc/:
#   screenshot-title.png  the title and the origin question
#   screenshot-area.png   the security level prompt of an echo area
#   screenshot-notes.png  the first page of notes
#   screenshot-end.png    the last screen, back at the shell
# and, given kalvor.exe, the Windows build under wine64 in the same xterm:
#   screenshot-windows.png  its title and the origin question
# Installs the Debian packages it needs; needs no display of the user's.
# Usage: bash tools/screenshots.sh path/to/kalvor [path/to/kalvor.exe]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/kalvor}
[ -x "$binary" ] || { echo "screenshots: no program at $binary (make program builds it)" >&2; exit 1; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
windows_binary=${2:-}
if [ -n "$windows_binary" ]; then
  [ -f "$windows_binary" ] || { echo "screenshots: no program at $windows_binary (make windows builds it)" >&2; exit 1; }
  windows_binary=$(cd "$(dirname "$windows_binary")" && pwd)/$(basename "$windows_binary")
fi

bash "$root/tools/install-deps.sh" --program xvfb xterm imagemagick xdotool x11-utils \
  fonts-dejavu-core locales

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-shots.XXXXXX")
xvfb_pid=
xterm_pid=
finish() {
  [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null
  [ -d "$work/wine" ] && WINEPREFIX="$work/wine" "$wineserver" -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# A display number of its own: Xvfb picks a free one and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

mkdir "$work/dbridge"
cp "$root/examples/DBRIDGE.CFG" "$work/dbridge/"
mkdir "$work/bin"
ln -s "$binary" "$work/bin/kalvor"

# The PC's text colours (CGA) in ANSI order, light grey on black, a UTF-8
# locale and a shell with a short prompt; 80 x 24 like the PC screen.
palette=(000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa
         555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff)
resources=()
for i in "${!palette[@]}"; do resources+=(-xrm "XTerm*color$i: #${palette[$i]}"); done
# An xterm of 80 x 24 running an interactive shell in the D'Bridge
# directory; window is its X window.
start_xterm() {
  (cd "$work/dbridge" &&
    env -i HOME="$work" PATH="$work/bin:/usr/bin:/bin:/usr/lib/wine" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
      WINEPREFIX="$work/wine" WINEDEBUG=-all PS1='sysop@harbour:~/dbridge$ ' \
      xterm -geometry 80x24+0+0 -fa 'DejaVu Sans Mono' -fs 12 -u8 \
        -bg black -fg '#aaaaaa' -cr '#aaaaaa' -bw 0 -b 8 +sb -title kalvor-screenshot \
        -xrm 'XTerm*cursorBlink: false' "${resources[@]}" \
        -e bash --norc --noprofile -i) 2>"$work/xterm.log" &
  xterm_pid=$!
  window=$(xdotool search --sync --onlyvisible --name '^kalvor-screenshot$' | head -n 1)
  xdotool windowfocus --sync "$window"
}

# Waits until the window has looked the same for a second (the program has
# drawn and waits for a key), then saves it as doc/NAME.png without the
# time stamps ImageMagick would write into it.
capture() {
  local name=$1 last= now= same=0
  for _ in $(seq 60); do
    sleep 0.5
    now=$(import -window "$window" rgb:- | md5sum)
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$now
    [ $same -ge 2 ] && break
  done
  import -window "$window" miff:- | convert - -strip "png:$root/doc/$name.png"
  echo "screenshots: doc/$name.png"
}
# Keys typed too early are thrown away on purpose, so each answer waits for
# its question to settle on the screen first.
type_line() { xdotool type --delay 60 "$1"; xdotool key Return; }
settle() { sleep "${1:-1.5}"; }

start_xterm
type_line kalvor
settle 3
capture screenshot-title
xdotool key Return                       # keep the origin line offered
settle 2
type_line 20                             # default echomail security level
settle
type_line 50                             # FIDONEWS
settle
type_line 90                             # SYSOP
settle
capture screenshot-area                  # NET250
for _ in $(seq 10); do xdotool key Return; sleep 0.4; done
settle 2
capture screenshot-notes
for _ in 1 2 3 4; do settle; xdotool key space; done
settle 4
capture screenshot-end
[ -f "$work/dbridge/REDOVO.CNF" ] || { echo "screenshots: the run wrote no REDOVO.CNF" >&2; exit 1; }

if [ -n "$windows_binary" ]; then
  kill "$xterm_pid" 2>/dev/null
  wait "$xterm_pid" 2>/dev/null || true
  xterm_pid=
  rm -f "$work/dbridge/REDOVO.CNF"
  cp "$windows_binary" "$work/dbridge/kalvor.exe"
  # The wine prefix is made before the window opens, so that the picture
  # shows the program and not wine setting itself up.
  WINEPREFIX="$work/wine" WINEDEBUG=-all "$wine64" wineboot -i >/dev/null 2>&1
  start_xterm
  type_line "wine64 kalvor.exe"
  settle 6
  capture screenshot-windows
  xdotool key ctrl+c
  settle 2
fi
