#!/usr/bin/env bash
# Sets up everything, builds, and runs every test: unit and integration tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, the libFuzzer targets
# for a short while, and the GUI tests of the real program under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/setup.sh"

jobs="$(nproc)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_GUI=OFF -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build/fuzz -j "$jobs"

# A private display with a window manager, and a private sound server.
source "$here/scripts/session.sh"
start_test_session

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 || status=$?
ctest --test-dir build/fuzz --output-on-failure || status=$?
exit "$status"
