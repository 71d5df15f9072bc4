#!/usr/bin/env bash
# Keys, menu and clipboard of quvarin in a real window on a virtual display: a menu command chosen
# with the keyboard (F10, arrows, Enter) takes effect, Ctrl+Insert puts an image of the frame on
# the clipboard, = and - change the exposure, I draws the info lines at once while paused, and
# F11 enters and leaves fullscreen (last: the frame keeps the fullscreen size for a while).
set -u
bin_dir=$1
tools_dir=${2:-$bin_dir/tests}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/quvarin"
find_window "Zarnuk's Quvarin"
wait_title fps
focus_window

has_colour() { convert "$work/$1.png" -unique-colors txt:- | grep -qi "#$2"; }
geometry() { eval "$(xdotool getwindowgeometry --shell "$win")"; echo "${WIDTH}x${HEIGHT}"; }

# Compass "On" through the keyboard: the bright compass colour appears in the picture.
shot before
has_colour before 22DD22 && fail "compass colour before the command"
xdotool key F10
wait_until "F10 opens the first menu" menu_open
menu_right; menu_right; menu_right
xdotool key Down Down Return
compass_drawn() { shot compass && has_colour compass 22DD22; }
wait_until "Compass On chosen with the keyboard draws the marks" compass_drawn
echo "menu by keyboard: compass on"

# Ctrl+Insert: an image of the frame's size on the clipboard.
xdotool key ctrl+Insert
image_on_clipboard() {
  timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q '^image/png$'
}
wait_until "an image on the clipboard" image_on_clipboard
timeout 5 xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null
size=$(identify -format '%wx%h' "$work/clip.png" 2>/dev/null)
[ "$size" = "472x266" ] || fail "clipboard image is '$size', not 472x266"
echo "clipboard: $size"

# = raises the exposure and - lowers it: the mean brightness of the picture follows.
eval "$(xdotool getwindowgeometry --shell "$win")"
lower="${WIDTH}x200+0+$((HEIGHT - 210))"
brightness() { shot "$1" "$lower"; convert "$work/$1.png" -colorspace Gray -format '%[fx:int(mean*1000)]' info:; }
dim=$(brightness dim)
xdotool key --delay 20 equal equal equal equal equal equal equal equal
brighter() { bright=$(brightness bright); [ "$bright" -gt $((dim * 11 / 10)) ]; }
wait_until "= brightens the picture from $dim/1000" brighter
xdotool key --delay 20 minus minus minus minus minus minus minus minus
darker() { [ "$(brightness darker)" -lt $((bright * 10 / 11)) ]; }
wait_until "- darkens the picture from $bright/1000" darker
echo "exposure: brightness $dim, $bright, $(brightness darker) of 1000"

# Pause freezes the picture: five screenshots in a row are the same, where a running program
# changes some pixels between any two. I then draws the info lines at once.
xdotool key Pause
shot paused1
same_shots=0
frozen() {
  shot paused2
  if [ "$(changed_pixels paused1 paused2)" = 0 ]; then
    same_shots=$((same_shots + 1))
  else
    same_shots=0
    mv "$work/paused2.png" "$work/paused1.png"
  fi
  [ $same_shots -ge 5 ]
}
wait_until "the picture stops changing after Pause" frozen
xdotool key i
info_drawn() { shot info && [ "$(changed_pixels paused2 info)" != 0 ]; }
wait_until "I changes the picture while paused" info_drawn
echo "info while paused: $(changed_pixels paused2 info) pixels changed"
xdotool key ctrl+Pause
resumed() { shot resumed && [ "$(changed_pixels info resumed)" != 0 ]; }
wait_until "Ctrl+Pause makes the picture change again" resumed

# F11 twice: the whole screen, then the window again.
normal=$(geometry)
geometry_is() { [ "$(geometry)" = "$1" ]; }
xdotool key F11
wait_until "F11 fills the screen: $(geometry)" geometry_is 1280x800
xdotool key F11
wait_until "F11 restores the window to $normal" geometry_is "$normal"
echo "fullscreen: on and off"

close_and_expect_exit_0
echo "PASS"
