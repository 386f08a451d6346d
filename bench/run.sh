#!/bin/sh
# Times drovik2 against the I/O floor (bench/io_floor.cpp) on generated soundbases, alternating the
# programs run by run so that the machine's drift touches both alike, and prints a table of
# medians, ratios, cost per page and peak resident memory.
#   bench/run.sh [REPETITIONS]        (default 5; work files go to $BENCH_DIR, default build-bench/work)
set -eu
cd "$(dirname "$0")/.."
reps=${1:-5}
tools/install-deps.sh --bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERROR=ON >/dev/null
cmake --build build-bench --target drovik2 gen_soundbase io_floor tmpl_bench >/dev/null
bin=build-bench/src/main/drovik2
gen=build-bench/bench/gen_soundbase
floor=build-bench/bench/io_floor
work=${BENCH_DIR:-build-bench/work}
mkdir -p "$work"

# One timed run: prints "wall_seconds max_rss_kb".
timed() {
  sync
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "bench: failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  cat "$work/time.txt"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %-8s %6s %9s %9s %6s %9s %6s %8s %7s %8s\n' episodes mode pages drovik2_s floor_s ratio atomic_s ratio us/page rss_MB floor_MB
for scale in "100 50" "400 125"; do
  set -- $scale
  episodes=$(($1 * $2))
  sb="$work/sb-$1x$2"
  [ -d "$sb" ] || "$gen" "$sb" "$1" "$2"
  out="$work/out-$episodes"
  fout="$work/floor-$episodes"
  aout="$work/atomic-$episodes"
  manifest="$work/manifest-$episodes.txt"
  # The floor writes what drovik2 writes: the same files with the same sizes.
  rm -rf "$out"
  "$bin" --soundbase-path "$sb" --output "$out" >/dev/null
  (cd "$out" && find . -type f -printf '%s\t%P\n') > "$manifest"
  pages=$(wc -l < "$manifest")
  for mode in fresh rewrite; do
    : > "$work/d.txt"; : > "$work/f.txt"; : > "$work/a.txt"
    i=0
    while [ "$i" -lt "$reps" ]; do
      [ "$mode" = fresh ] && rm -rf "$out" "$fout" "$aout"
      timed "$bin" --soundbase-path "$sb" --output "$out" >> "$work/d.txt"
      timed "$floor" "$sb" "$manifest" "$fout" >> "$work/f.txt"
      timed "$floor" --atomic "$sb" "$manifest" "$aout" >> "$work/a.txt"
      i=$((i + 1))
    done
    d=$(cut -d' ' -f1 "$work/d.txt" | median)
    f=$(cut -d' ' -f1 "$work/f.txt" | median)
    a=$(cut -d' ' -f1 "$work/a.txt" | median)
    dm=$(cut -d' ' -f2 "$work/d.txt" | median)
    fm=$(cut -d' ' -f2 "$work/f.txt" | median)
    awk -v e="$episodes" -v m="$mode" -v p="$pages" -v d="$d" -v f="$f" -v a="$a" -v dm="$dm" -v fm="$fm" 'BEGIN {
      printf "%-8s %-8s %6d %9.2f %9.2f %6.2f %9.2f %6.2f %8.1f %7.0f %8.0f\n", e, m, p, d, f, d / f, a, d / a,
             d * 1e6 / p, dm / 1024, fm / 1024 }'
  done
done
echo "ratio: drovik2 / floor; atomic_s: the floor writing each file by temporary file and rename,"
echo "the file system's own cost of never showing a half-written page; its ratio: drovik2 / that."
echo
echo "Engine benchmark (50,000 tiles, engine beside its hand-written twin):"
build-bench/bench/tmpl_bench --benchmark_min_time=1 2>/dev/null | grep -E '^(BM|Bench|[A-Za-z_]+/)' || true
