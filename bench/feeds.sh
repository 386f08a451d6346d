#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What the feeds and the sitemap add to a build: drovik2 on the 50,000-episode station with an
# origin (feeds, sitemap index, discovery links) and without one (WebsiteUrl "/"), alternating
# run by run, into a fresh output directory and over an existing one; prints the medians of the
# wall-clock time and of the processor time (user + system), which others' load disturbs less.
#   bench/feeds.sh [REPETITIONS]       (default 5; work files go to $BENCH_DIR, default build-bench/work)
set -eu
cd "$(dirname "$0")/.."
. bench/lib.sh
reps=${1:-5}
build_bench drovik2 gen_soundbase

sb="$work/sb-400x125"
[ -d "$sb" ] || "$gen" "$sb" 400 125
# The same station without an origin: hard links to its files, a configuration of its own.
plain="$work/sb-400x125-no-origin"
if [ ! -d "$plain" ]; then
  cp -al "$sb" "$plain"
  rm "$plain/fic/_website-_config.fic"
  sed 's|^WebsiteUrl : .*|WebsiteUrl : /|' "$sb/fic/_website-_config.fic" > "$plain/fic/_website-_config.fic"
fi

printf '%-8s %8s %8s %7s %10s %10s %7s %9s %9s\n' mode feeds_s plain_s added feeds_cpu plain_cpu added feeds_MB plain_MB
for mode in fresh rewrite; do
  : > "$work/with.txt"; : > "$work/without.txt"
  i=0
  while [ "$i" -lt "$reps" ]; do
    [ "$mode" = fresh ] && rm -rf "$work/out-feeds" "$work/out-plain"
    timed with "$bin" --soundbase-path "$sb" --output "$work/out-feeds"
    timed without "$bin" --soundbase-path "$plain" --output "$work/out-plain"
    i=$((i + 1))
  done
  w=$(seconds with)
  p=$(seconds without)
  wc=$(processor with)
  pc=$(processor without)
  wm=$(megabytes with)
  pm=$(megabytes without)
  awk -v m="$mode" -v w="$w" -v p="$p" -v wc="$wc" -v pc="$pc" -v wm="$wm" -v pm="$pm" 'BEGIN {
    printf "%-8s %8.2f %8.2f %6.1f%% %10.2f %10.2f %6.1f%% %9.0f %9.0f\n", m, w, p, (w / p - 1) * 100,
           wc, pc, (wc / pc - 1) * 100, wm, pm }'
done
echo "added: the build with feeds and sitemaps over the build without them; cpu: user + system s."
