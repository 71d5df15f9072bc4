#!/usr/bin/env bash
# Walks in a real quvarin window on a virtual display: holding W for a second changes the
# picture; a click hides the pointer and keeps it in the window; Escape shows it again.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

fail() { echo "FAIL: $*"; cat "$work/app.log"; exit 1; }

(cd "$work" && exec "$bin_dir/quvarin") >"$work/app.log" 2>&1 &
app=$!

win=
for _ in $(seq 100); do
  win=$(xdotool search --name "^Zarnuk's Quvarin" 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window titled Zarnuk's Quvarin"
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

"$tools_dir/close_window" "$win" || fail "could not ask the window to close"
for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
kill -0 $app 2>/dev/null && fail "still running after close"
wait $app
code=$?
[ $code -eq 0 ] || { cat "$work/app.log"; fail "exit code $code"; }
echo "PASS"
