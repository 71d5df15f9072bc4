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

# Waits until two screenshots a title period apart differ by less than the given share (root
# mean square over all channels); the second is $work/b.png.
wait_until_still() {
  still() {
    shot a
    wait_next_title
    shot b
    local diff
    diff=$(compare -metric RMSE "$work/a.png" "$work/b.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    awk -v d="$diff" -v t="$1" 'BEGIN { exit !(d < t) }'
  }
  wait_until "the picture holds still (change below $1)" still "$1"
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

# Tests the number of windows titled like the main window (a message box carries the same
# caption) against the given comparison, as windows_titled_main -ge 2.
windows_titled_main() { [ "$(xdotool search --name "^Zarnuk's Quvarin" 2>/dev/null | wc -l)" "$1" "$2" ]; }

start_display 1280x800

place_camera
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
wait_title fps
focus_window
# P replays the file; at its end the program pauses behind the box "Play finished.".
xdotool key p
wait_until "the replay ends with its box" windows_titled_main -ge 2
xdotool key Return
wait_until "Return closes the box" windows_titled_main -eq 1
focus_window
xdotool key ctrl+Pause
# Backspace accumulates samples until the picture holds still.
xdotool key BackSpace
wait_until_still 0.002
keep quvarin-raytrace
# Light > Normal.
choose_light 3
wait_until_still 0.001
keep quvarin-normal
close_and_expect_exit_0

for program in software software-panorama; do
  start_program "$bin_dir/$program"
  find_window "Zarnuk 3D test"
  wait_title fps
  wait_until_still 0.01
  keep "$program"
  close_and_expect_exit_0
done
