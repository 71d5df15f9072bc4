#!/usr/bin/env bash
# Starts quvarin, moved away from the build, in a real window on a virtual display without a
# window manager: the client area is 472 x 266 where a 488 x 324 window centred on the screen
# and raised by 30 pixels has it, the window carries its icon, the title becomes the frame-rate
# line, the menu bar and the client area are drawn, and closing the window ends it with exit
# code 0.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
program=${3:-quvarin}  # the deliverable started
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

screen_w=1280 screen_h=800
start_display ${screen_w}x${screen_h}

# The icon travels inside the program: it names no icon file to look for.
grep -qaF "quvarin-icon.png" "$bin_dir/$program" && fail "the program looks for its icon in a file"
mkdir "$work/moved"
cp "$bin_dir/$program" "$work/moved/"
start_program "$work/moved/$program"
find_window "Zarnuk's Quvarin"

wait_title "^Zarnuk's Quvarin: [0-9.]+ fps  [0-9.]+ long  [0-9]+ sec\.  [0-9.]+ full fps \(i 4\)$"
title=$(title)
echo "title: $title"

xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "the window has no 32 x 32 icon"

# The toplevel X window holds the menu bar and, under it, the client area; no frame is drawn.
# The outer rectangle is centred and raised by 30; the client area lies 8 px in from its left
# and 50 px (caption and menu) down from its top, 472 x 266.
outer_x=$(((screen_w - 488) / 2)) outer_y=$(((screen_h - 324) / 2 - 30))
client_x=$((outer_x + 8)) client_y=$((outer_y + 50)) client_w=472 client_h=266
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window ${WIDTH}x${HEIGHT}+${X}+${Y}"
[ "$X" -eq "$client_x" ] && [ "$WIDTH" -eq "$client_w" ] ||
  fail "client columns $X..$((X + WIDTH)), expected $client_x..$((client_x + client_w))"
[ $((Y + HEIGHT)) -eq $((client_y + client_h)) ] ||
  fail "client bottom at $((Y + HEIGHT)), expected $((client_y + client_h))"
menu_h=$((client_y - Y))
[ "$menu_h" -gt 0 ] || fail "no room for the menu bar above the client area"

shot shot
# The client area starts right under the menu bar: the bar's last row is one colour over its
# right half (no item there), the picture's first row is not.
half=$((WIDTH / 2))
[ "$(colours shot "${half}x1+${half}+$((menu_h - 1))")" -eq 1 ] || fail "row $((menu_h - 1)) is not the menu bar's"
[ "$(colours shot "${half}x1+${half}+${menu_h}")" -gt 1 ] ||
  fail "row $menu_h is not the picture's: the client area is smaller"
# The menu bar and the client area must each show more than one colour.
menu_colours=$(colours shot "${WIDTH}x${menu_h}+0+0")
client_colours=$(colours shot "${WIDTH}x${client_h}+0+${menu_h}")
echo "colours: menu $menu_colours, client $client_colours"
[ "$menu_colours" -gt 1 ] || fail "the menu bar is empty"
[ "$client_colours" -gt 1 ] || fail "the client area is empty"

# R records the walk into the working directory until Ctrl+R: whole 38-byte records only.
focus_window
xdotool key r
record_size() { stat -c %s "$work/PersonMovement.dat" 2>/dev/null || echo 0; }
ten_records() { [ "$(record_size)" -ge 380 ]; }
wait_until "R records ten records into PersonMovement.dat" ten_records
xdotool key ctrl+r
wait_next_title
size=$(record_size)
echo "recorded: $size bytes"
wait_next_title
[ "$(record_size)" -eq "$size" ] || fail "the recording goes on after Ctrl+R"
[ $((size % 38)) -eq 0 ] && [ "$size" -ge 380 ] || fail "PersonMovement.dat holds $size bytes"

close_and_expect_exit_0
echo "PASS"
