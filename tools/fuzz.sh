#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang 14 (preset fuzz) in build-fuzz and runs each one's bounded
# smoke test (60 s of fuzzing per target, in parallel; the test preset selects them).
#   tools/fuzz.sh                  all targets
#   tools/fuzz.sh -R site_fuzz     one of them (further ctest arguments)
# A longer run by hand, from build-fuzz/fuzz:
#   mkdir -p scratch && ./fic_fuzz -max_total_time=3600 -entropic=0 scratch ../../fuzz/corpus/fic
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
echo "== fuzz build (build-fuzz)"
cmake --preset fuzz >/dev/null
targets=$(sed -n 's/^drovik_fuzz_target(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build --preset fuzz -j "$jobs" --target $targets
ctest --preset fuzz -j "$jobs" "$@"
