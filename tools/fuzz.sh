#!/bin/sh
# Builds the libFuzzer targets with clang 14 in build-fuzz and runs each one's bounded smoke test
# (60 s of fuzzing per target, in parallel).
#   tools/fuzz.sh                  all targets
#   tools/fuzz.sh -R site_fuzz     one of them (further ctest arguments)
# A longer run by hand, from build-fuzz/fuzz:
#   mkdir -p scratch && ./fic_fuzz -max_total_time=3600 -entropic=0 scratch ../../fuzz/corpus/fic
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
echo "== fuzz build (build-fuzz)"
CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDROVIK_FUZZ=ON -DWERROR=ON >/dev/null
targets=$(sed -n 's/^drovik_fuzz_target(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build build-fuzz -j "$jobs" --target $targets
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -R '_smoke$' "$@"
