#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds drovik2 and generates the example station's site.
#   tools/build-example.sh [OUTPUT]      default ./site
#   DROVIK2=path/to/drovik2 tools/build-example.sh [OUTPUT]     with a binary built elsewhere
#                                                              (or installed: DROVIK2=drovik2)
#   JOBS=N tools/build-example.sh [OUTPUT]     N parallel jobs for the compiler and for drovik2
#                                              (default: every core)
# The pages link the soundbase's pictures and audio under /media, where tools/preview.sh and the
# nginx server block of packaging/nginx-site.conf serve them.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
# Paths given by the caller are relative to where it was called from.
absolute() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$(pwd)" "$1" ;; esac; }
out=$(absolute "${1:-$repo/site}")
case "${DROVIK2:-}" in */*) DROVIK2=$(absolute "$DROVIK2") ;; esac  # a bare name is looked up on PATH
cd "$repo"
if [ -z "${DROVIK2:-}" ]; then
  tools/install-deps.sh
  # The tree the test suite builds too (CMakePresets.json), so that it is compiled once.
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target drovik2 ${JOBS:+-j "$JOBS"}
  DROVIK2=build/src/main/drovik2
fi
"$DROVIK2" --soundbase-path examples/soundbase --output "$out" --soundbase-prefix /media ${JOBS:+--jobs "$JOBS"}
echo "The example station's site is in $out; tools/preview.sh shows it in a browser"
