#!/usr/bin/env bash
# Starts a test walk-through deliverable in a real window on a virtual display: the title
# becomes the frame-rate line with the build's interlace factor, the menu bar and the picture
# are drawn, and closing the window ends it with exit code 0.
set -u
bin_dir=$1
tools_dir=$2
program=$3
interlace=$4
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
start_program "$bin_dir/$program"
find_window "Zarnuk 3D test"

pattern="^Zarnuk 3D test: [0-9]+\.[0-9]{2} fps   [0-9]+\.[0-9]{3} fps long   [0-9]+ seconds run   [0-9]+\.[0-9]{2} full fps \(i $interlace\)$"
wait_title "$pattern"
title=$(title)
echo "title: $title"

shot shot
# The menu bar (top rows) and the picture (the rest) must each show more than one colour.
menu_colours=$(colours shot "${WIDTH}x24+0+0")
client_colours=$(colours shot "${WIDTH}x300+0+$((HEIGHT - 320))")
echo "colours: menu $menu_colours, picture $client_colours"
[ "$menu_colours" -gt 1 ] || fail "the menu bar is empty"
[ "$client_colours" -gt 1 ] || fail "the picture is empty"

close_and_expect_exit_0
echo "PASS"
