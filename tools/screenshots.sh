#!/usr/bin/env bash
# Makes the README's pictures in docs/ from the real programs on a virtual display:
# quvarin's Ray trace view after some accumulation, its Normal Light mode, and the test
# walk-through's sphere world in software and software-panorama.
# Usage: tools/screenshots.sh [build folder, default build]; needs what scripts/install-deps.sh
# installs and the built deliverables.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=$(cd "${1:-$root/build}" && pwd)
tools_dir=$bin_dir/tests
docs=$root/docs
source "$root/tests/window/lib.sh"
mkdir -p "$docs"

# Window-sized screenshot (menu bar included) into the given file.
shoot() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1" 2>/dev/null ||
    fail "no screenshot"
}

# Waits until the title shows the frame statistics (a first frame is done).
wait_for_frames() {
  for _ in $(seq 600); do
    xdotool getwindowname "$win" 2>/dev/null | grep -q 'fps' && return
    sleep 0.1
  done
  fail "no frame statistics in the title"
}

# Takes a screenshot every second until two in a row differ by less than the given share
# (root mean square over all channels), at most the given number of seconds.
wait_until_still() {
  shoot "$work/a.png"
  for _ in $(seq "$2"); do
    sleep 1
    shoot "$work/b.png"
    local diff
    diff=$(compare -metric RMSE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    awk -v d="$diff" -v t="$1" 'BEGIN { exit !(d < t) }' && return
    mv "$work/b.png" "$work/a.png"
  done
  cp "$work/a.png" "$work/b.png"
}

# Stores the last screenshot as a small palette PNG.
keep() {
  convert "$work/b.png" +dither -colors 256 "png8:$docs/$1.png" || fail "could not write $1"
  echo "docs/$1.png: $(stat -c %s "$docs/$1.png") bytes"
}

# A two-record movement file that holds the camera at (3, 0.82, 3), looking at portal door 0
# with the green ball beside it; replaying it places the camera exactly.
place_camera() {
  perl -e 'print pack("l<f<8C2", $_, 3, 0.82, 3, 0.05, 2.19, 0, 70 * atan2(1, 1) / 45, 1, 0, 1)
             for 0, 200' >"$work/PersonMovement.dat"
}

# Counts the windows titled like the main window (a message box carries the same caption).
count_windows() { xdotool search --name "^$1" 2>/dev/null | wc -l; }

start_display 1280x800

place_camera
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin" 300
wait_for_frames
xdotool windowfocus --sync "$win"
# P replays the file; at its end the program pauses behind the box "Play finished.".
xdotool key p
for _ in $(seq 300); do [ "$(count_windows "Zarnuk's Quvarin")" -ge 2 ] && break; sleep 0.1; done
[ "$(count_windows "Zarnuk's Quvarin")" -ge 2 ] || fail "the replay did not finish"
xdotool key Return
for _ in $(seq 300); do [ "$(count_windows "Zarnuk's Quvarin")" -eq 1 ] && break; sleep 0.1; done
xdotool windowfocus --sync "$win"
xdotool key ctrl+Pause
# Backspace accumulates samples until the picture holds still.
xdotool key BackSpace
wait_until_still 0.002 60
keep quvarin-raytrace
# Light > Normal: the first menu, right to Light, down to its third item.
xdotool mousemove $((X + 15)) $((Y + 10)) click 1
sleep 0.5
xdotool key Right Right Down Down Down Return
wait_until_still 0.001 30
keep quvarin-normal
close_and_expect_exit_0

for program in software software-panorama; do
  start_program "$bin_dir/$program"
  find_window "Zarnuk 3D test" 300
  wait_for_frames
  wait_until_still 0.01 60
  keep "$program"
  close_and_expect_exit_0
done
