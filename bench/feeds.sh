#!/bin/sh
# What the feeds and the sitemap add to a build: drovik2 on the 50,000-episode station with an
# origin (feeds, sitemap index, discovery links) and without one (WebsiteUrl "/"), alternating
# run by run, into a fresh output directory and over an existing one; prints the medians of the
# wall-clock time and of the processor time (user + system), which others' load disturbs less.
#   bench/feeds.sh [REPETITIONS]       (default 5; work files go to $BENCH_DIR, default build-bench/work)
set -eu
cd "$(dirname "$0")/.."
reps=${1:-5}
tools/install-deps.sh --bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERROR=ON >/dev/null
cmake --build build-bench --target drovik2 gen_soundbase >/dev/null
bin=build-bench/src/main/drovik2
gen=build-bench/bench/gen_soundbase
work=${BENCH_DIR:-build-bench/work}
mkdir -p "$work"

sb="$work/sb-400x125"
[ -d "$sb" ] || "$gen" "$sb" 400 125
# The same station without an origin: hard links to its files, a configuration of its own.
plain="$work/sb-400x125-no-origin"
if [ ! -d "$plain" ]; then
  cp -al "$sb" "$plain"
  rm "$plain/fic/_website-_config.fic"
  sed 's|^WebsiteUrl : .*|WebsiteUrl : /|' "$sb/fic/_website-_config.fic" > "$plain/fic/_website-_config.fic"
fi

timed() {
  sync
  /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "bench: failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  cat "$work/time.txt"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %8s %8s %7s %10s %10s %7s %9s %9s\n' mode feeds_s plain_s added feeds_cpu plain_cpu added feeds_MB plain_MB
for mode in fresh rewrite; do
  : > "$work/with.txt"; : > "$work/without.txt"
  i=0
  while [ "$i" -lt "$reps" ]; do
    [ "$mode" = fresh ] && rm -rf "$work/out-feeds" "$work/out-plain"
    timed "$bin" --soundbase-path "$sb" --output "$work/out-feeds" >> "$work/with.txt"
    timed "$bin" --soundbase-path "$plain" --output "$work/out-plain" >> "$work/without.txt"
    i=$((i + 1))
  done
  w=$(cut -d' ' -f1 "$work/with.txt" | median)
  p=$(cut -d' ' -f1 "$work/without.txt" | median)
  wc=$(awk '{ print $3 + $4 }' "$work/with.txt" | median)
  pc=$(awk '{ print $3 + $4 }' "$work/without.txt" | median)
  wm=$(cut -d' ' -f2 "$work/with.txt" | median)
  pm=$(cut -d' ' -f2 "$work/without.txt" | median)
  awk -v m="$mode" -v w="$w" -v p="$p" -v wc="$wc" -v pc="$pc" -v wm="$wm" -v pm="$pm" 'BEGIN {
    printf "%-8s %8.2f %8.2f %6.1f%% %10.2f %10.2f %6.1f%% %9.0f %9.0f\n", m, w, p, (w / p - 1) * 100,
           wc, pc, (wc / pc - 1) * 100, wm / 1024, pm / 1024 }'
done
echo "added: the build with feeds and sitemaps over the build without them; cpu: user + system s."
