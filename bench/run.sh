#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Times drovik2 against the I/O floor (bench/io_floor.cpp) on generated soundbases, alternating the
# programs run by run so that the machine's drift touches them alike, and prints a table of
# medians, ratios to the floor's fresh time, and peak resident memory:
#   fresh             into an empty output, with the default jobs and with --jobs 1
#   rebuild, same     over the previous output, nothing changed
#   rebuild, 1 title  over the previous output, after one episode's title changed
# beside the floor writing the same files fresh and over its previous output, and the atomic
# floor (each file by temporary file and rename), all in the same run.
#   bench/run.sh [REPETITIONS]        (default 5; work files go to $BENCH_DIR, default build-bench/work)
# With BENCH_MEDIA=1 every episode has audio and a picture (gen_soundbase --media, hard links to
# the example's files) and drovik2 runs with a --cache-dir of its own, as a station's would.
set -eu
cd "$(dirname "$0")/.."
. bench/lib.sh
reps=${1:-5}
build_bench drovik2 gen_soundbase io_floor tmpl_bench
floor=$tree/bench/io_floor

cpus=$(nproc)
echo "drovik2 default jobs: $cpus (the CPUs this process may use)"
printf '%-8s %6s  %-18s %5s %9s %8s %7s %7s\n' episodes pages case jobs seconds ÷fresh rss_MB cpu_s
for scale in "100 50" "400 125"; do
  set -- $scale
  episodes=$(($1 * $2))
  sb="$work/sb-$1x$2"
  media=""
  cache=""
  if [ "${BENCH_MEDIA:-0}" = 1 ]; then
    sb="$sb-media"
    media="--media examples/soundbase"
    cache="--cache-dir $work/cache-$1x$2"
  fi
  # shellcheck disable=SC2086
  [ -d "$sb" ] || "$gen" $media "$sb" "$1" "$2"
  out="$work/out-$episodes"
  fout="$work/floor-$episodes"
  aout="$work/atomic-$episodes"
  manifest="$work/manifest-$episodes.txt"
  episode="$sb/fic/serie-0001-ep-0001.fic"
  # The floor writes what drovik2 writes: the same files with the same sizes.
  rm -rf "$out"
  # shellcheck disable=SC2086
  "$bin" --soundbase-path "$sb" --output "$out" $cache >/dev/null
  (cd "$out" && find . -type f -printf '%s\t%P\n') > "$manifest"
  pages=$(wc -l < "$manifest")
  for name in floor_fresh floor_rewrite atomic_fresh fresh fresh_1 same same_1 title title_1; do
    : > "$work/$name.txt"
  done
  i=0
  while [ "$i" -lt "$reps" ]; do
    rm -rf "$out" "$fout" "$aout"
    timed floor_fresh "$floor" "$sb" "$manifest" "$fout"
    timed floor_rewrite "$floor" "$sb" "$manifest" "$fout"
    timed atomic_fresh "$floor" --atomic "$sb" "$manifest" "$aout"
    # shellcheck disable=SC2086
    timed fresh "$bin" --soundbase-path "$sb" --output "$out" $cache
    rm -rf "$out"
    # shellcheck disable=SC2086
    timed fresh_1 "$bin" --soundbase-path "$sb" --output "$out" --jobs 1 $cache
    # shellcheck disable=SC2086
    timed same "$bin" --soundbase-path "$sb" --output "$out" $cache
    # shellcheck disable=SC2086
    timed same_1 "$bin" --soundbase-path "$sb" --output "$out" --jobs 1 $cache
    for run in title title_1; do
      # A new title for one episode, different at every run.
      sed -i "s/^TextePod : .*/TextePod : Titre du banc $i $run/" "$episode"
      jobs=""
      [ "$run" = title_1 ] && jobs="--jobs 1"
      # shellcheck disable=SC2086
      timed "$run" "$bin" --soundbase-path "$sb" --output "$out" $jobs $cache
    done
    i=$((i + 1))
  done
  base=$(seconds floor_fresh)
  row() {
    s=$(seconds "$2")
    awk -v e="$episodes" -v p="$pages" -v c="$1" -v j="$3" -v s="$s" -v b="$base" -v m="$(megabytes "$2")" \
      -v u="$(processor "$2")" \
      'BEGIN { printf "%-8s %6d  %-18s %5s %9.2f %8.2f %7s %7.2f\n", e, p, c, j, s, s / b, m, u }'
  }
  row "floor, fresh" floor_fresh 1
  row "floor, rewrite" floor_rewrite 1
  row "atomic floor, fresh" atomic_fresh 1
  row "fresh" fresh "$cpus"
  row "fresh" fresh_1 1
  row "rebuild, same" same "$cpus"
  row "rebuild, same" same_1 1
  row "rebuild, 1 title" title "$cpus"
  row "rebuild, 1 title" title_1 1
done
echo "÷fresh: the case's time over the floor's fresh time in the same run. cpu_s: user and system"
echo "processor seconds (median), summed over the process's threads."
echo
echo "Engine benchmark (50,000 tiles, engine beside its hand-written twin):"
# A drift between the two texts fails the benchmark, and so this script.
"$tree/bench/tmpl_bench" --benchmark_min_time=1
