#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every test, stage by stage; each stage can also be run alone (the script it names, or
# the commands below). JOBS=N limits the parallel jobs (default: every core).
#   1. README's first command, tools/build-example.sh, as a new user runs it
#   2. the unit and end-to-end suite, warnings as errors (preset dev, tree build: stage 1
#      already built the program there)
#   3. every target in Release without WERROR, and the suite there (preset release, tree
#      build-release), so that breakage seen only at -O3 is caught
#   4. the browser tests in Chromium (tests/browser), the example through tools/preview.sh too
#   5. the nginx server block that README shows (tools/nginx-test.sh), and the podcast clients
#      that subscribe to the example's feeds through the preview server (tools/clients-test.sh)
#   6. the program alone, its install, manual page, systemd units and Debian package
#      (tools/package-test.sh)
#   7. the suite under AddressSanitizer and UndefinedBehaviorSanitizer (tools/sanitize.sh)
#   8. the suite under ThreadSanitizer (tools/tsan.sh)
#   9. each fuzz target for a bounded time (tools/fuzz.sh)
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh --browser --fuzz --serve --package --clients
JOBS=${JOBS:-$(nproc)}
export JOBS

echo "== README's first command: tools/build-example.sh"
# Removed first, so that only this run can leave it.
rm -f site/index.html
tools/build-example.sh
[ -f site/index.html ] || { echo "test: tools/build-example.sh wrote no site/index.html" >&2; exit 1; }

echo "== build and test (build)"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS"
ctest --preset dev -j "$JOBS"

echo "== every target in Release, warnings not errors (build-release)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
ctest --preset release -j "$JOBS"

echo "== browser tests"
(cd tests/browser && DROVIK2="$(pwd)/../../build/src/main/drovik2" npm test)

DROVIK2=build/src/main/drovik2 tools/nginx-test.sh
DROVIK2=build/src/main/drovik2 tools/clients-test.sh
tools/package-test.sh
tools/sanitize.sh
tools/tsan.sh
tools/fuzz.sh
echo "== all tests passed"
