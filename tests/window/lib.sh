# Steps every real-window test shares: a virtual display, the program started in a scratch
# folder, its window found by title, waits for what the program shows, and the close that must
# end it with exit code 0. Sourced by the scripts beside it; they set tools_dir (where
# close_window and cursor_shown are) first.
#
# Nothing here sleeps for a fixed time to let the program catch up: every step waits for a
# condition, polled every tenth of a second, for up to $patience seconds, so a busy machine
# only makes the test slower.

work=$(mktemp -d)
app=
app_name=
xvfb=
win=
patience=${WINDOW_TEST_PATIENCE:-60}
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT

# Ends the test with the message and the program's output, if it wrote any.
fail() {
  echo "FAIL: $*"
  [ -s "$work/app.log" ] && cat "$work/app.log"
  exit 1
}

# Runs the command given after the description until it succeeds; fails with the description
# when $patience seconds pass first.
wait_until() {
  local what=$1
  shift
  local end=$((SECONDS + patience))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "waited ${patience} s in vain: $what"
    sleep 0.1
  done
}

# Starts Xvfb on a free display number (it picks one and writes it to fd 3 when it is ready)
# with a screen of the given size, 1280x800 when omitted, and points DISPLAY at it.
start_display() {
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  display_ready() { local n; read -r n 2>/dev/null <"$work/display" && [ -n "$n" ]; }
  wait_until "Xvfb to start" display_ready
  export DISPLAY=:$(cat "$work/display")
}

# Runs the program at the given path with the scratch folder as its working directory; a second
# argument limits the size of the files it writes, in KiB (as ulimit -f).
start_program() {
  (cd "$work" && { [ -z "${2:-}" ] || ulimit -f "$2"; } && exec "$1") >"$work/app.log" 2>&1 &
  app=$!
  app_name=$(basename "$1")
}

running() { kill -0 $app 2>/dev/null; }

# Sets win to the first window whose title starts with the given text.
find_window() {
  found_window() {
    running || fail "the program ended before its window appeared"
    win=$(xdotool search --name "^$1" 2>/dev/null | head -n 1)
    [ -n "$win" ]
  }
  wait_until "a window titled $1" found_window "$1"
}

title() { xdotool getwindowname "$win" 2>/dev/null; }
title_matches() { [[ $(title) =~ $1 ]]; }
# Waits until the title matches the regular expression.
wait_title() { wait_until "a title matching $1: '$(title)'" title_matches "$1"; }
# Waits until the title is rewritten with fresh statistics: frames were made meanwhile.
wait_next_title() {
  local old
  old=$(title)
  title_differs() { [ "$(title)" != "$old" ]; }
  wait_until "a new title after '$old'" title_differs
}

# Gives the window the keyboard focus.
focus_window() {
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}

# Saves the window's client area, or the rectangle WxH+X+Y of it, as $work/NAME.png; sets X, Y,
# WIDTH and HEIGHT to the window's geometry.
shot() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/$1.png" 2>/dev/null ||
    fail "no screenshot"
  [ -z "${2:-}" ] || convert "$work/$1.png" -crop "$2" +repage "$work/$1.png"
}
# Number of colours in the rectangle WxH+X+Y of $work/NAME.png.
colours() {
  convert "$work/$1.png" -crop "$2" +repage -unique-colors txt:- | tail -n +2 | wc -l
}
# Number of pixels that differ between $work/A.png and $work/B.png by more than the fuzz (0 %
# when omitted).
changed_pixels() {
  compare -metric AE -fuzz "${3:-0}%" "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1
}

# The x position of the open menu popup (titled with the program's name); empty when none is
# open.
menu_popup_x() {
  local p X Y WIDTH HEIGHT SCREEN WINDOW
  for p in $(xdotool search --onlyvisible --name "^$app_name\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$p")"
    echo "$X"
    return
  done
}
menu_open() { [ -n "$(menu_popup_x)" ]; }
# Presses Right in an open menu and waits until the next title's popup opens.
menu_right() {
  local was
  was=$(menu_popup_x)
  xdotool key Right
  popup_moved() { local now; now=$(menu_popup_x); [ -n "$now" ] && [ "$now" != "$was" ]; }
  wait_until "the next menu after Right" popup_moved
}
# Opens the first menu with a click on the menu bar, walks so many menus right, chooses the item
# so many places down (Antialiasing > none is 0 1) and waits until the menu has closed.
choose_menu() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + 15)) $((Y + 10)) click 1
  wait_until "a click on the menu bar opens the first menu" menu_open
  for _ in $(seq "$1"); do menu_right; done
  for _ in $(seq "$2"); do xdotool key Down; done
  xdotool key Return
  menu_closed() { ! menu_open; }
  wait_until "the menu closes" menu_closed
}
# Chooses the n-th item of the Light menu.
choose_light() { choose_menu 2 "$1"; }

# Asks the window to close and expects the program to end by itself with exit code 0.
close_and_expect_exit_0() {
  "$tools_dir/close_window" "$win" || fail "could not ask the window to close"
  wait_until "the program ends after the close" eval '! running'
  wait $app
  local code=$?
  [ $code -eq 0 ] || fail "exit code $code"
}
