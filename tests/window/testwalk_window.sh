#!/usr/bin/env bash
# Starts a test walk-through deliverable in a real window on a virtual display: the title
# becomes the frame-rate line with the build's interlace factor, the menu bar and the picture
# are drawn, and closing the window ends it with exit code 0.
set -u
bin_dir=$1
tools_dir=$2
program=$3
interlace=$4
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/$program"
find_window "Zarnuk 3D test"

pattern="^Zarnuk 3D test: [0-9]+\.[0-9]{2} fps   [0-9]+\.[0-9]{3} fps long   [0-9]+ seconds run   [0-9]+\.[0-9]{2} full fps \(i $interlace\)$"
wait_title "$pattern"
title=$(title)
echo "title: $title"

shot shot
# The menu bar (top rows) and the picture (the rest) must each show more than one colour.
menu_colours=$(colours shot "${WIDTH}x24+0+0")
client_colours=$(colours shot "${WIDTH}x300+0+$((HEIGHT - 320))")
echo "colours: menu $menu_colours, picture $client_colours"
[ "$menu_colours" -gt 1 ] || fail "the menu bar is empty"
[ "$client_colours" -gt 1 ] || fail "the picture is empty"

# Mouse look, however long a frame takes (software renders 16 samples a pixel): a click captures
# the pointer at the picture's centre, and three pushes of it downward, each taken by a frame
# that puts the pointer back, tilt the view down by 16 degrees.
eval "$(xdotool getwindowgeometry --shell "$win")"
click_x=$((X + 20)) click_y=$((Y + 60))
pointer_is() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" = "$1" ] && [ "$Y" = "$2" ]
}
pointer_left() { ! pointer_is "$click_x" "$click_y"; }
xdotool mousemove "$click_x" "$click_y" click 1
wait_until "the click captures the pointer" pointer_left
eval "$(xdotool getmouselocation --shell)"
centre_x=$X centre_y=$Y
wait_next_title
shot level
for _ in 1 2 3; do
  xdotool mousemove "$centre_x" $((centre_y + 100))
  wait_until "a frame takes the push and puts the pointer back" pointer_is "$centre_x" "$centre_y"
done
wait_next_title
shot tilted
xdotool key Escape
changed=$(changed_pixels level tilted 10)
echo "mouse look: $changed pixels changed"
[ "$changed" -gt $((WIDTH * HEIGHT / 40)) ] || fail "the view hardly moved with the mouse"

close_and_expect_exit_0
echo "PASS"
