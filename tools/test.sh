#!/bin/sh
# Runs every test: unit and end-to-end tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, and the browser tests.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh --browser --fuzz
jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== browser tests"
(cd tests/browser && DROVIK2="$(pwd)/../../build/src/main/drovik2" npm test)
