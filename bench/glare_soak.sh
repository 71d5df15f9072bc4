#!/usr/bin/env bash
# A memory soak of quvarin's glare: the program on a virtual display with a 1920 x 1080 client
# area, H on, then minute after minute 10 s of short random walks, turns, looks up and down and
# exposure steps, and 50 s of accumulation with exposure steps (the same sequence every run).
# The walks are short so that the day lasts: the time of day runs only while walking. Prints every STEP
# seconds the seconds, the resident memory in KB (all, anonymous, and shared: the window
# system's image segments) and the title.
# Usage: bench/glare_soak.sh [quvarin binary, default build/quvarin] [minutes, default 15]
#        [step in seconds, default 30]; needs what scripts/install-deps.sh installs.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/quvarin}")
minutes=${2:-15} step=${3:-30}
source "$root/tests/window/lib.sh"
patience=600
start_display 2000x1200
start_program "$bin"
find_window "Zarnuk's Quvarin"
wait_title fps
# Without a window manager the outer window is 16 wider and 58 higher than the client area.
xdotool windowmove "$win" 0 0 windowsize "$win" 1936 1138
wait_next_title
focus_window
xdotool key h

hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; }
# Control held well around the key, so that the program sees it held at the key's release.
ctrl_key() { xdotool keydown ctrl; sleep 0.5; xdotool key "$1"; sleep 0.5; xdotool keyup ctrl; }

memory() { awk '/^(VmRSS|RssAnon|RssShmem)/ {printf "%s ", $2}' "/proc/$app/status"; }
begin=$SECONDS
(
  while running; do
    echo "$((SECONDS - begin)) $(memory)$(title)"
    sleep "$step"
  done
) &
sampler=$!
trap 'kill $sampler $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT

end=$((begin + 60 * minutes))
RANDOM=7
level=0  # exposure steps of 5 % above 1
exposure_step() {
  local to=$((RANDOM % 31))
  while [ $level -lt $to ]; do xdotool key equal; level=$((level + 1)); done
  while [ $level -gt $to ]; do xdotool key minus; level=$((level - 1)); done
  sleep 1
}
while [ $SECONDS -lt $end ]; do
  ctrl_key BackSpace
  walk_end=$((SECONDS + 10))
  while [ $SECONDS -lt $walk_end ] && [ $SECONDS -lt $end ]; do
    t=0.$((RANDOM % 9 + 1))
    case $((RANDOM % 8)) in
      0) hold w "$t" ;;
      1) hold s "$t" ;;
      2) hold e "$t" ;;
      3) hold q "$t" ;;
      4) hold Delete 0.$((RANDOM % 4 + 1)) ;;
      5) hold Next 0.$((RANDOM % 4 + 1)) ;;
      *) exposure_step ;;
    esac
  done
  xdotool key BackSpace
  while [ $SECONDS -lt $((walk_end + 50)) ] && [ $SECONDS -lt $end ]; do
    exposure_step
    sleep 3
  done
done
echo "$((SECONDS - begin)) $(memory)end"
