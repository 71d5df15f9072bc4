#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need (skips what is present).
set -euo pipefail
packages=(
  g++ cmake make pkg-config          # compiler and build
  libgtk-3-dev                       # windows, menus, drawing, clipboard
  libsdl2-dev                        # audio only: wave files and the beep tone
  libfftw3-dev                       # the glare pass's fast convolution
  libgtest-dev libgmock-dev          # unit and whole-program tests
  libbenchmark-dev                   # benchmarks in bench/
  xvfb xauth xdotool x11-utils       # real-window tests on a virtual display
  xclip                              # reading the clipboard in the real-window tests
  imagemagick                        # screenshots of the virtual display in tests
  clang libclang-rt-dev              # the libFuzzer run of the movement replay
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
