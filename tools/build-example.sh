#!/bin/sh
# Installs what is missing, builds drovik2 and generates the example station's site into ./site
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target drovik2
build/drovik2 --soundbase-path examples/soundbase --output site
echo "The example station's site is in $(pwd)/site"
