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
find_window "Zarnuk's Quvarin" 300
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"

# Opens the first menu, walks right to Light and down to its n-th item.
choose_light() {
  xdotool mousemove $((X + 15)) $((Y + 10)) click 1
  sleep 0.5
  xdotool key Right Right
  sleep 0.3
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  sleep 2
}

# Pixels of the lower client area: how many distinct colours, how many exactly 0x88AAEE.
measure() {
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$work/$1.png" 2>/dev/null ||
    fail "no screenshot"
  convert "$work/$1.png" +repage -crop "${WIDTH}x200+0+$((HEIGHT - 220))" +repage \
    -format %c histogram:info:- >"$work/$1.txt"
  colours=$(grep -c '#' "$work/$1.txt")
  sky=$(grep -i '#88AAEE' "$work/$1.txt" | awk '{print $1+0}')
  sky=${sky:-0}
  echo "$1: $colours colours, $sky sky pixels of $((WIDTH * 200))"
}

choose_light 3
measure normal
[ "$colours" -lt 100 ] || fail "Normal is not flat-shaded: $colours colours"
[ "$sky" -gt $((WIDTH * 200 / 2)) ] || fail "Normal does not show the fog's sky colour"

choose_light 4
measure raytrace
[ "$colours" -gt 300 ] || fail "Ray trace did not come back: $colours colours"
[ "$sky" -lt $((WIDTH * 200 / 20)) ] || fail "Ray trace still shows the raster sky"

close_and_expect_exit_0
echo "PASS"
