#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: unit and headless
# whole-program tests and real-window tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
cmake --preset release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

