#!/usr/bin/env bash
# Sets up everything, builds, and runs every test: unit and integration tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, the libFuzzer targets
# for a short while, the GUI tests of the real program under Xvfb, and the
# Windows program cross-built with MinGW-w64, its tests run under Wine.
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

# The Windows program, against the libraries the set-up built from Debian's
# sources. Its end-to-end test drives the Linux simulator built above.
win_deps="$("$here/scripts/windows_deps.sh" --prefix)"
cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DVELMORA_WIN_DEPS="$win_deps" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=OFF \
  -DVELMORA_LINUX_RADIOSIM="$here/build/asan/velmora-radiosim" >/dev/null
cmake --build build/win64 -j "$jobs"

# A private display with a window manager, and a private sound server.
source "$here/scripts/session.sh"
start_test_session

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 || status=$?
ctest --test-dir build/fuzz --output-on-failure || status=$?
# Windows: SDL's WASAPI back-end, through Wine's sound driver into the private
# sound server.
start_wine_session
SDL_AUDIODRIVER=wasapi ctest --test-dir build/win64 --output-on-failure -j "$jobs" --timeout 900 || status=$?
exit "$status"
