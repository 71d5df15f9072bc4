#!/usr/bin/env bash
# Makes the README's pictures anew from the real programs on a virtual display and overwrites
# them in docs/: quvarin-raytrace.png (quvarin's Ray trace view after some accumulation),
# quvarin-normal.png (its Light > Normal raster mode), software.png (the earlier program's sphere
# world, seen from among the spheres) and software-panorama.png.
#
# Usage: tools/screenshots.sh [BUILD_FOLDER]
#   BUILD_FOLDER: the release build to take the programs from; default: build/ in the
#   repository's top folder. When it holds no configured build, the release preset is
#   configured there first; then quvarin, software, software-panorama and the close_window
#   helper are built in it (cmake --build does nothing for those that are up to date).
# Needs what scripts/install-deps.sh installs (cmake and the compiler, Xvfb, xdotool,
# imagemagick). Takes about a minute once built: each picture waits until the frames hold still.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset release -B "$build") || exit 1
fi
cmake --build "$build" -j"$(nproc)" --target quvarin software software-panorama close_window ||
  exit 1
bin_dir=$build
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
windows_titled_main() {
  local n
  n=$(xdotool search --name "^Zarnuk's Quvarin" 2>/dev/null | wc -l)
  test "$n" "$1" "$2"
}

# Holds a key for the given seconds. A held key moves the person by the frame time, which
# follows the clock while the program makes ten frames a second or more, so the hold is the
# input itself.
hold_key() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# Turns the earlier program's view to the right by whole mouse steps of the given pixels. A
# click captures the pointer at the picture's centre. For each step the program is paused
# (Pause shows its label), the pointer is put the step right of the centre, and the first frame
# after the pause reads all of it (5/9 of it times 0.0017 rad a pixel) and puts the pointer
# back; the frames after it see no motion, which clears the look filter before the next step.
turn_by_mouse() {
  local steps=$1 step=$2 X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  local click_x=$((X + 20)) click_y=$((Y + 60)) centre_x centre_y
  pointer_moved() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    [ "$X" != "$click_x" ] || [ "$Y" != "$click_y" ]
  }
  pointer_at_centre() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    [ "$X" = "$centre_x" ] && [ "$Y" = "$centre_y" ]
  }
  # The label " Paused" covers client pixels 10..67 x 10..26, below the 25-pixel menu bar.
  paused() {
    shot label 30x8+20+39
    [ "$(convert "$work/label.png" -format '%[fx:mean > 0.7]' info:)" = 1 ]
  }
  xdotool mousemove "$click_x" "$click_y" click 1
  wait_until "the click captures the pointer" pointer_moved
  eval "$(xdotool getmouselocation --shell)"
  centre_x=$X centre_y=$Y
  for _ in $(seq "$steps"); do
    xdotool key Pause
    wait_until "Pause shows its label" paused
    xdotool mousemove $((centre_x + step)) "$centre_y"
    xdotool key Pause
    wait_until "a frame takes the step and puts the pointer back" pointer_at_centre
    wait_next_title
  done
  xdotool key Escape
}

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

# software starts in the middle of the island looking away from most of its spheres. At
# Antialiasing none (fast frames) it turns half round (10 mouse steps of 333 pixels: 3.145 rad)
# and walks back about 12 m (S: 5.9 m/s once under way). Then the lattice ball, the glass ball
# with the mirror ball behind it and the two coloured balls stand before it. The picture is
# taken at the start setting, Antialiasing 4x4.
start_program "$bin_dir/software"
find_window "Zarnuk 3D test"
wait_title fps
choose_menu 0 1
focus_window
turn_by_mouse 10 333
hold_key s 2
choose_menu 0 3
wait_next_title
wait_until_still 0.01
keep software
close_and_expect_exit_0

start_program "$bin_dir/software-panorama"
find_window "Zarnuk 3D test"
wait_title fps
wait_until_still 0.01
keep software-panorama
close_and_expect_exit_0
