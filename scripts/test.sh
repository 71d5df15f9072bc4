#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: unit and headless
# whole-program tests, real-window tests under Xvfb, the render threads, the glare's band
# workers and a worker's fatal box under ThreadSanitizer, a fatal exit under AddressSanitizer,
# the overlay at tiny sizes and wild angles and the rasterisers of both programs under Address
# and UndefinedBehavior sanitizers, and a short fuzzing run of the movement replay.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
cmake --preset release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Render threads under ThreadSanitizer, with the partial display forced on.
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$jobs" --target ray_trace_frame_test exposure_test fatal_box_test
build-tsan/tests/ray_trace_frame_test --gtest_filter='PartialDisplay.*'
# A fatal box asked for on a worker and shown by the waiting main thread.
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/fatal_box_test
# The band workers of the glare and tone passes, on eight threads as on one.
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/exposure_test \
  --gtest_filter='Glare.FastPathsMatchThePlainLoop:FrameFixture.HighQualityExposureMatchesThePlainLoopOnAnyThreadCount'

# A fatal error while render threads run, under AddressSanitizer: the exit must leave alone
# what the running threads use.
cmake --preset asan >/dev/null
cmake --build build-asan -j"$jobs" --target ray_trace_frame_test rasterizer_test raster_modes_test \
  testwalk_raster_renderer_test
build-asan/tests/ray_trace_frame_test --gtest_filter='PartialDisplayDeathTest.*'

# Exposure, glare and overlay at tiny and odd sizes and wild angles, and the window procedure,
# under AddressSanitizer and UndefinedBehaviorSanitizer: nothing writes outside its buffer, and
# any undefined behaviour (an angle cast out of range) stops the run.
cmake --build build-asan -j"$jobs" --target exposure_test window_procedure_test
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-asan/tests/exposure_test \
  --gtest_filter='-Glare.FastPathsMatchThePlainLoop:Glare.KeptTransformsStayWithinTheirBytes'
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-asan/tests/window_procedure_test

# The rasteriser and fog pass fed bad vertices, and the raster modes, under AddressSanitizer and
# UndefinedBehaviorSanitizer: any undefined behaviour stops the run.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-asan/tests/rasterizer_test
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-asan/tests/raster_modes_test
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-asan/tests/testwalk_raster_renderer_test

# The movement replay over arbitrary files, for a few seconds from the seeds in tests/fuzz/corpus.
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$jobs" --target replay_fuzz
fuzz_dir=$(mktemp -d)
trap 'rm -rf "$fuzz_dir"' EXIT
build-fuzz/tests/fuzz/replay_fuzz -max_total_time=10 -artifact_prefix="$PWD/build-fuzz/" \
  "$fuzz_dir" "$PWD/tests/fuzz/corpus"
