# Steps every real-window test shares: a virtual display, the program started in a scratch
# folder, its window found by title, and the close that must end it with exit code 0.
# Sourced by the scripts beside it; they set tools_dir (where close_window is) first.

work=$(mktemp -d)
app=
xvfb=
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT

# Ends the test with the message and the program's output, if it wrote any.
fail() {
  echo "FAIL: $*"
  [ -s "$work/app.log" ] && cat "$work/app.log"
  exit 1
}

# Starts Xvfb on a free display number with a screen of the given size (1280x800 when
# omitted), points DISPLAY at it and waits until it answers.
start_display() {
  local display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 "${1:-1280x800}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

# Runs the program at the given path with the scratch folder as its working directory.
start_program() {
  (cd "$work" && exec "$1") >"$work/app.log" 2>&1 &
  app=$!
}

# Sets win to the first window whose title starts with the given text, waiting up to the given
# number of tenths of a second (100 when omitted); fails when none appears.
find_window() {
  win=
  for _ in $(seq "${2:-100}"); do
    win=$(xdotool search --name "^$1" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window titled $1"
}

# Asks the window to close and expects the program to end by itself with exit code 0.
close_and_expect_exit_0() {
  "$tools_dir/close_window" "$win" || fail "could not ask the window to close"
  for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  kill -0 $app 2>/dev/null && fail "still running after close"
  wait $app
  local code=$?
  [ $code -eq 0 ] || fail "exit code $code"
}
