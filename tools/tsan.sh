#!/bin/sh
# Builds everything with ThreadSanitizer (clang 14, Debug) in build-tsan and runs the whole test
# suite there: the engine rendering from many threads, the parallel executor, and every build of
# the binary the tests run (which then reports its own races on standard error, failing them).
#   tools/tsan.sh [ctest arguments...]     e.g. tools/tsan.sh -R Rebuild
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export TSAN_OPTIONS

echo "== thread sanitizer build (build-tsan)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWERROR=ON \
  -DDROVIK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" "$@"
