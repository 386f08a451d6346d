# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by bench/run.sh and bench/feeds.sh, sourced from the repository's root: the bench tree's
# build and programs, the work directory, and timed runs with their medians.

tree=build-bench  # the bench preset's tree
bin=$tree/src/main/drovik2
gen=$tree/bench/gen_soundbase
work=${BENCH_DIR:-$tree/work}

# Installs what is missing, builds the targets named in Release and makes the work directory.
build_bench() {
  tools/install-deps.sh --bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target "$@" >/dev/null
  mkdir -p "$work"
}

# One timed run, appended to the file $work/$1.txt: "wall_seconds max_rss_kb processor_seconds"
# (user and system together: steadier than the wall time on a shared machine).
timed() {
  into=$1
  shift
  sync
  /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "bench: failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time.txt" >> "$work/$into.txt"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The medians of the runs timed into $work/$1.txt.
seconds() { cut -d' ' -f1 "$work/$1.txt" | median; }
megabytes() { cut -d' ' -f2 "$work/$1.txt" | median | awk '{ printf "%.0f", $1 / 1024 }'; }
processor() { cut -d' ' -f3 "$work/$1.txt" | median; }
