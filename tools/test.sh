#!/bin/sh
# Runs every test: the unit and end-to-end suite, the browser tests in Chromium, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh --browser --fuzz
jobs=$(nproc)

echo "== build and test (build)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== browser tests"
(cd tests/browser && DROVIK2="$(pwd)/../../build/src/main/drovik2" npm test)

tools/sanitize.sh
tools/fuzz.sh
echo "== all tests passed"
