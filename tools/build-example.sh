#!/bin/sh
# Installs what is missing, builds drovik2 and generates the example station's site.
#   tools/build-example.sh [OUTPUT]      default ./site
# The pages link the soundbase's pictures and audio under /media, where tools/preview.sh and the
# nginx server block of packaging/nginx-site.conf serve them.
set -eu
cd "$(dirname "$0")/.."
out=${1:-site}
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target drovik2
build/src/main/drovik2 --soundbase-path examples/soundbase --output "$out" \
  --soundbase-prefix /media
echo "The example station's site is in $(cd "$out" && pwd); tools/preview.sh shows it in a browser"
