#!/usr/bin/env bash
# Walks in a real quvarin window on a virtual display: holding W for a second changes the
# picture; a click hides the pointer and keeps it in the window; Escape shows it again.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
for _ in $(seq 100); do
  [[ $(xdotool getwindowname "$win") =~ fps ]] && break
  sleep 0.1
done
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
sleep 1  # the person has landed

eval "$(xdotool getwindowgeometry --shell "$win")"
# The lower part of the client area: below the menu bar.
shot() { import -window root -crop "${WIDTH}x200+${X}+$((Y + HEIGHT - 210))" "$work/$1.png" 2>/dev/null || fail "no screenshot"; }
# More than 10000 pixels differ by over 15 %: more than the noise of the path tracer.
differs() {
  [ "$(compare -metric AE -fuzz 15% "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1)" -gt 10000 ]
}

shot still1
sleep 0.5
shot still2
differs still1 still2 && fail "the picture changes while standing"
xdotool keydown w
sleep 1
xdotool keyup w
sleep 0.3
shot walked
differs still2 walked || fail "holding W did not change the picture"
echo "walked"

[ "$("$tools_dir/cursor_shown")" = shown ] || fail "the pointer is hidden before the click"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 0.5
[ "$("$tools_dir/cursor_shown")" = hidden ] || fail "the click did not hide the pointer"
xdotool mousemove 2 2
sleep 0.5
eval "$(xdotool getmouselocation --shell)"
mx=$X my=$Y
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$mx" -ge "$X" ] && [ "$mx" -lt $((X + WIDTH)) ] && [ "$my" -ge "$Y" ] && [ "$my" -lt $((Y + HEIGHT)) ] ||
  fail "the captured pointer left the window: $mx,$my"
xdotool key Escape
sleep 0.5
[ "$("$tools_dir/cursor_shown")" = shown ] || fail "Escape did not show the pointer again"
echo "pointer captured and released"

close_and_expect_exit_0
echo "PASS"
