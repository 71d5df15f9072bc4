#!/usr/bin/env bash
# Walks in a real quvarin window on a virtual display: the picture holds still while the person
# stands, holding W changes it, and so does a fast backward spin of the wheel, which starts a
# walk the other way (the movement file recorded meanwhile shows where); Delete and Page Down
# look down and up and End levels the view, on the keypad too; a click hides the pointer and
# keeps it in the window; Escape shows it again.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
wait_title fps
focus_window

# The lower part of the client area: below the menu bar.
eval "$(xdotool getwindowgeometry --shell "$win")"
lower="${WIDTH}x200+0+$((HEIGHT - 210))"
# More than 10000 pixels differ by over 15 %: more than the noise of the path tracer.
differs() { [ "$(changed_pixels "$1" "$2" 15)" -gt 10000 ]; }

# Standing: once the person has landed, the picture stays the same over a title period.
standing() {
  shot still1 "$lower"
  wait_next_title
  shot still2 "$lower"
  ! differs still1 still2
}
wait_until "the picture holds still while standing" standing

# R records the walks: the last record of the movement file holds the position, x y z.
movement=$work/PersonMovement.dat
xdotool key r
recorded() { [ -s "$movement" ]; }
wait_until "R starts the movement file" recorded
position() { od -A n -t f4 -j $(($(stat -c %s "$movement") - 34)) -N 12 "$movement"; }
start=$(position)

# W is held until the picture changes.
xdotool keydown w
walked() { shot walked "$lower"; differs still2 walked; }
wait_until "holding W changes the picture" walked
xdotool keyup w
echo "walked"

# Twenty quick wheel clicks backward add up to a spin that starts walking backward.
wait_until "the picture holds still after W" standing
walked_to=$(position)
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat 20 --delay 10 5
spun() { shot spun "$lower"; differs still2 spun; }
wait_until "a fast backward wheel spin starts walking" spun
wait_next_title
spun_to=$(position)
echo "walked from $start to $walked_to with W, to $spun_to with the wheel"
# The two walks point opposite ways: the cosine of their angle is below -0.5.
opposite() {
  echo "$start $walked_to $spun_to" | awk '{
    for (i = 1; i <= 3; ++i) { w[i] = $(i + 3) - $i; s[i] = $(i + 6) - $(i + 3) }
    d = w[1] * s[1] + w[2] * s[2] + w[3] * s[3]
    n = sqrt((w[1] ^ 2 + w[2] ^ 2 + w[3] ^ 2) * (s[1] ^ 2 + s[2] ^ 2 + s[3] ^ 2))
    exit !(n > 0 && d / n < -0.5) }'
}
opposite || fail "the backward wheel spin did not walk against W's way"

# The look keys by X key code, held until the recorded pitch (thousandths, positive looking down)
# leaves the level view that way; End brings it back to level. The main keyboard's keys, then the
# keypad's with Num Lock on, where the events report digits.
pitch() {
  od -A n -t f4 -j $(($(stat -c %s "$movement") - 22)) -N 4 "$movement" | awk '{printf "%d", $1 * 1000}'
}
look() {
  looked() { local p; p=$(pitch); [ $((p * $2)) -gt 100 ]; }
  xdotool keydown "$1"
  wait_until "key code $1 looks $3: pitch $(pitch)" looked "$1" "$2"
  xdotool keyup "$1"
}
level() {
  flat() { [ "$(pitch)" -eq 0 ]; }
  xdotool keydown "$1"
  wait_until "key code $1 levels the view: pitch $(pitch)" flat
  xdotool keyup "$1"
}
look 119 1 "down (Delete)"; level 115
look 117 -1 "up (Page Down)"; level 115
xdotool key Num_Lock
look 91 1 "down (keypad Delete with Num Lock)"; level 87
look 89 -1 "up (keypad Page Down with Num Lock)"; level 87
xdotool key Num_Lock
echo "looked down and up and levelled, with the keypad too"

cursor_is() { [ "$("$tools_dir/cursor_shown")" = "$1" ]; }
cursor_is shown || fail "the pointer is hidden before the click"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_until "the click hides the pointer" cursor_is hidden
xdotool mousemove 2 2
in_window() {
  local mx my
  eval "$(xdotool getmouselocation --shell)"
  mx=$X my=$Y
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$mx" -ge "$X" ] && [ "$mx" -lt $((X + WIDTH)) ] && [ "$my" -ge "$Y" ] && [ "$my" -lt $((Y + HEIGHT)) ]
}
wait_until "the captured pointer is kept in the window" in_window
xdotool key Escape
wait_until "Escape shows the pointer again" cursor_is shown
echo "pointer captured and released"

close_and_expect_exit_0
echo "PASS"
