#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (Debug, g++; preset
# asan) in build-asan and runs the whole test suite there; any sanitizer report fails its test.
#   tools/sanitize.sh [ctest arguments...]     e.g. tools/sanitize.sh -R faults.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# Leaks fail the run too; a report stops the process at the first error.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS UBSAN_OPTIONS

echo "== sanitizer build (build-asan)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "$@"
