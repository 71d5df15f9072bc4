#!/usr/bin/env bash
# A fatal error on a band worker of quvarin in a real window: with the glare on (H) and the
# exposure raised (=) until the glare is convolved, a worker's transform allocation fails (they
# all fail off the main thread, through a preloaded library). The main thread, which waits for
# that worker, shows the error box over the window; closing the box ends the program with
# exit code 1.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if [ "$(nproc)" -lt 2 ]; then
  echo "SKIP: one processor, so no band workers"
  exit 77
fi
start_display
LD_PRELOAD=$tools_dir/fftw_fails_off_main.so start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
wait_title fps
focus_window
xdotool key h

# The box has the program's name as its title, as the window had before its first statistics.
box=
box_shown() {
  running || fail "the program ended without a box"
  box=$(xdotool search --onlyvisible --name "^Zarnuk's Quvarin\$" 2>/dev/null | grep -vx "$win" |
        head -n 1)
  [ -n "$box" ] && return
  xdotool key equal
  return 1
}
wait_until "an error box after raising the exposure with the glare on" box_shown
xprop -id "$box" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$win")" ||
  fail "the box is not over the program's window: $(xprop -id "$box" WM_TRANSIENT_FOR)"
running || fail "the program ended while its box was open"
echo "box shown: $box over $win"

"$tools_dir/close_window" "$box" || fail "could not close the box"
wait_until "the program ends after the box is closed" eval '! running'
wait $app
code=$?
[ $code -eq 1 ] || fail "exit code $code, not 1"
echo "PASS"
