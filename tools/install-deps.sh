#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, from Debian's archive, only the packages this project needs and the machine lacks.
#   tools/install-deps.sh            build and unit tests
#   --browser                        + Chromium, python3 for tools/preview.sh, and the browser
#                                      tests' npm packages
#   --fuzz                           + clang 14 with libFuzzer and the sanitizer runtimes
#   --bench                          + the benchmark tools and a French word list (wfrench)
#   --media                          + the tools that make the example's pictures and audio
#   --serve                          + nginx and curl, for tools/nginx-test.sh
#   --clients                        + the podcast clients tools/clients-test.sh subscribes with:
#                                      feedparser, podcastparser, newsboat (podboat), podget;
#                                      and the calendar reader tests/calendar_check.py uses:
#                                      icalendar and dateutil
#   --package                        + what tools/package-test.sh uses: dpkg-shlibdeps and file
#                                      for cpack, man and groff, systemd-analyze, lintian
# As root it runs apt-get; otherwise it prints the exact apt-get line and stops with status 1.
set -eu
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")/.." && pwd)

# The podcast artwork and audio readers: libwebp, stb, libjpeg, libogg, libvorbis, libopus, TagLib,
# libmd and libuuid, each a small library with no media suite behind it.
pkgs="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev libexpected-dev libxml2-dev"
pkgs="$pkgs libwebp-dev libstb-dev libjpeg-dev libogg-dev libvorbis-dev libopus-dev libtag1-dev libmd-dev uuid-dev"
browser=0
for a in "$@"; do
  case "$a" in
    --browser) pkgs="$pkgs chromium python3"; browser=1 ;;
    --fuzz) pkgs="$pkgs clang-14 libclang-rt-14-dev" ;;
    --bench) pkgs="$pkgs libbenchmark-dev hyperfine time wfrench" ;;
    --media) pkgs="$pkgs imagemagick webp sox vorbis-tools lame fonts-dejavu-core" ;;
    --serve) pkgs="$pkgs nginx curl" ;;
    --clients) pkgs="$pkgs python3 python3-feedparser python3-podcastparser newsboat podget wget python3-icalendar python3-dateutil" ;;
    --package) pkgs="$pkgs dpkg-dev file man-db groff-base systemd lintian" ;;
    *) echo "install-deps: unknown option: $a" >&2; exit 2 ;;
  esac
done

missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages; run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
    exit 1
  fi
  echo "install-deps: installing$missing"
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
  echo "install-deps: all packages present"
fi

if [ "$browser" -eq 1 ]; then
  command -v node >/dev/null 2>&1 || { echo "install-deps: node >= 20 not found on PATH" >&2; exit 1; }
  dir="$here/tests/browser"
  # npm ci only when the installed tree does not match the lock file.
  if [ ! -f "$dir/node_modules/.package-lock.json" ] ||
     ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.package-lock.json.src" 2>/dev/null; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$dir/node_modules/.package-lock.json.src"
  fi
fi
