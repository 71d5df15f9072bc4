#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: unit and headless
# whole-program tests, real-window tests under Xvfb, and the render threads under
# ThreadSanitizer, and a fatal exit under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
cmake --preset release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Render threads under ThreadSanitizer, with the partial display forced on.
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$jobs" --target ray_trace_frame_test
build-tsan/tests/ray_trace_frame_test --gtest_filter='PartialDisplay.*'

# A fatal error while render threads run, under AddressSanitizer: the exit must leave alone
# what the running threads use.
cmake --preset asan >/dev/null
cmake --build build-asan -j"$jobs" --target ray_trace_frame_test
build-asan/tests/ray_trace_frame_test --gtest_filter='PartialDisplayDeathTest.*'
