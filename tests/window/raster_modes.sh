#!/usr/bin/env bash
# Chooses Light > Normal from quvarin's menu bar in a real window on a virtual display: the
# picture becomes the flat-shaded raster one (few colours, the fog's sky colour 0x88AAEE);
# Light > Ray trace brings back the path-traced sky.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
wait_title fps
eval "$(xdotool getwindowgeometry --shell "$win")"

# Pixels of the lower client area: how many distinct colours, how many exactly 0x88AAEE.
measure() {
  shot "$1" "${WIDTH}x200+0+$((HEIGHT - 220))"
  convert "$work/$1.png" -format %c histogram:info:- >"$work/$1.txt"
  colours=$(grep -c '#' "$work/$1.txt")
  sky=$(grep -i '#88AAEE' "$work/$1.txt" | awk '{print $1+0}')
  sky=${sky:-0}
}
# Normal: flat-shaded (few colours), mostly the fog's sky colour.
normal_shown() { measure normal; [ "$colours" -lt 100 ] && [ "$sky" -gt $((WIDTH * 200 / 2)) ]; }
# Ray trace: many colours, hardly any raster sky.
raytrace_shown() { measure raytrace; [ "$colours" -gt 300 ] && [ "$sky" -lt $((WIDTH * 200 / 20)) ]; }

choose_light 3
wait_until "Light > Normal shows the flat-shaded picture with the fog's sky" normal_shown
echo "normal: $colours colours, $sky sky pixels of $((WIDTH * 200))"
choose_light 4
wait_until "Light > Ray trace brings back the path-traced picture" raytrace_shown
echo "ray trace: $colours colours, $sky sky pixels of $((WIDTH * 200))"

close_and_expect_exit_0
echo "PASS"
