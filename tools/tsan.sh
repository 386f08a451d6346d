#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with ThreadSanitizer (clang 14, Debug; preset tsan) in build-tsan and runs the
# whole test suite there: the engine rendering from many threads, the parallel executor, and every
# build of the binary the tests run (which then reports its own races on standard error, failing
# them).
#   tools/tsan.sh [ctest arguments...]     e.g. tools/tsan.sh -R Rebuild
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export TSAN_OPTIONS

echo "== thread sanitizer build (build-tsan)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" "$@"
