#!/usr/bin/env bash
# Keys, menu and clipboard of quvarin in a real window on a virtual display: a menu command chosen
# with the keyboard (F10, arrows, Enter) takes effect, F11 enters and leaves fullscreen,
# Ctrl+Insert puts an image of the frame on the clipboard, and I draws the info lines at once
# while paused.
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
sleep 1
xdotool windowfocus --sync "$win"

shot() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$1" 2>/dev/null || fail "no screenshot"
}
has_colour() { convert "$1" -unique-colors txt:- | grep -qi "#$2"; }
geometry() { eval "$(xdotool getwindowgeometry --shell "$win")"; echo "${WIDTH}x${HEIGHT}"; }

# Compass "On" through the keyboard: the bright compass colour appears in the picture.
shot "$work/before.png"
has_colour "$work/before.png" 22DD22 && fail "compass colour before the command"
xdotool key F10; sleep 0.3
xdotool key Right Right Right; sleep 0.3
xdotool key Down; sleep 0.3
xdotool key Down Return; sleep 0.8
shot "$work/compass.png"
has_colour "$work/compass.png" 22DD22 || fail "Compass On chosen with the keyboard drew no marks"
echo "menu by keyboard: compass on"

# F11 twice: the whole screen, then the window again.
normal=$(geometry)
xdotool key F11; sleep 1.5
[ "$(geometry)" = "1280x800" ] || fail "F11 did not fill the screen: $(geometry)"
xdotool key F11; sleep 1.5
[ "$(geometry)" = "$normal" ] || fail "F11 did not restore the window: $(geometry), was $normal"
echo "fullscreen: on and off"

# Ctrl+Insert: an image of the frame's size on the clipboard.
xdotool key ctrl+Insert; sleep 0.5
targets=$(timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null)
echo "$targets" | grep -q '^image/png$' || fail "no image on the clipboard: $targets"
timeout 5 xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null
size=$(identify -format '%wx%h' "$work/clip.png" 2>/dev/null)
[ "$size" = "472x266" ] || fail "clipboard image is '$size', not 472x266"
echo "clipboard: $size"

# Pause freezes the picture; I then draws the info lines at once.
xdotool key Pause; sleep 0.5
shot "$work/paused1.png"
sleep 0.3
shot "$work/paused2.png"
[ "$(compare -metric AE "$work/paused1.png" "$work/paused2.png" null: 2>&1)" = "0" ] ||
  fail "the picture changes while paused"
xdotool key i; sleep 0.5
shot "$work/info.png"
changed=$(compare -metric AE "$work/paused2.png" "$work/info.png" null: 2>&1)
[ "$changed" != "0" ] || fail "I did not change the picture while paused"
echo "info while paused: $changed pixels changed"
xdotool key ctrl+Pause; sleep 0.3

close_and_expect_exit_0
echo "PASS"
