#!/usr/bin/env bash
# Records in a real quvarin window whose files may grow to 4 KiB only, as on a disk that fills:
# the recording ends with the error box and exit code 1, not with the file-size signal, and leaves
# whole records (4096 bytes hold 107 of 38 bytes), which a fresh start replays to its end.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
caption="Zarnuk's Quvarin"
movement=$work/PersonMovement.dat

# Sets box to the program's message box: a second window, titled with the caption alone. The
# box comes after some 110 records, about 11 s of frames: slow frames make it later, so the wait
# is three times as patient.
wait_box() {
  local patience=$((patience * 3))
  box_shown() {
    running || fail "the program ended before its box appeared"
    box=$(xdotool search --name "^$caption\$" 2>/dev/null | grep -vx "$win" | head -n 1)
    [ -n "$box" ]
  }
  wait_until "a box $1" box_shown
}
start() {
  start_program "$bin_dir/quvarin" "$@"
  find_window "$caption"
  wait_title fps
  focus_window
}

start_display
start 4
xdotool key r
xdotool keydown w
wait_box "when the file reaches its limit"
xdotool keyup w
"$tools_dir/close_window" "$box" || fail "could not close the box"
wait_until "the program ends after the box" eval '! running'
wait $app
code=$?
[ $code -eq 1 ] || fail "exit code $code after the box"
size=$(stat -c %s "$movement")
[ "$size" -eq $((107 * 38)) ] || fail "a movement file of $size bytes"
echo "recording ended with the box and exit code 1, $size bytes"

start
xdotool key p
wait_box "at the end of the replay"
"$tools_dir/close_window" "$box" || fail "could not close the box"
box_closed() { ! xdotool search --name "^$caption\$" 2>/dev/null | grep -vxq "$win"; }
wait_until "the box closes" box_closed
echo "replayed to its end"
close_and_expect_exit_0
echo "PASS"
