#!/usr/bin/env bash
# Installs what is missing, builds, and starts the walk-through (or the deliverable named).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build -j"$(nproc)" --target "${1:-quvarin}"
cd assets && exec ../build/"${1:-quvarin}"
