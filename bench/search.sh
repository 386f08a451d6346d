#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The search index's costs on generated stations with a French vocabulary (gen_soundbase --words,
# Debian's wfrench): the size of search/ at 5,000 and 50,000 episodes, then the browser benchmark
# of tests/browser/search-bench.mjs on the 50,000-episode station served by tools/preview.sh.
# With BASELINE set to a drovik2 that writes no index (e.g. one built from before it), also
# alternating fresh builds and rebuilds of both on that station.
#   bench/search.sh [REPETITIONS]      (default 5; work files in $BENCH_DIR, default build-bench/work)
set -eu
cd "$(dirname "$0")/.."
. bench/lib.sh
reps=${1:-5}
build_bench drovik2 gen_soundbase io_floor
words=/usr/share/dict/french
for scale in "100 50" "400 125"; do
  set -- $scale
  sb="$work/words-$1x$2"
  [ -d "$sb" ] || { "$gen" --words "$words" "$sb" "$1" "$2"; mkdir -p "$sb/ogg" "$sb/webpL"; }
  out="$work/words-out-$(($1 * $2))"
  rm -rf "$out"
  "$bin" --soundbase-path "$sb" --output "$out" >/dev/null
  echo "$(($1 * $2)) episodes: search/ $(du -sb "$out/search" | cut -f1) bytes in $(ls "$out/search" | wc -l) files," \
       "$(cd "$out/search" && cat -- *.json | gzip -c | wc -c) + $(cd "$out/search" && cat -- *.txt | gzip -c | wc -c) bytes gzipped (JSON + shards)"
done
sb="$work/words-400x125"
out="$work/words-out-50000"
if [ -n "${BASELINE:-}" ]; then
  for name in new new_same base base_same; do : > "$work/$name.txt"; done
  i=0
  while [ "$i" -lt "$reps" ]; do
    rm -rf "$work/ab-new" "$work/ab-base"
    timed new "$bin" --soundbase-path "$sb" --output "$work/ab-new"
    timed base "$BASELINE" --soundbase-path "$sb" --output "$work/ab-base"
    timed new_same "$bin" --soundbase-path "$sb" --output "$work/ab-new"
    timed base_same "$BASELINE" --soundbase-path "$sb" --output "$work/ab-base"
    i=$((i + 1))
  done
  for name in new base new_same base_same; do
    echo "$name: $(seconds "$name") s, $(megabytes "$name") MB, $(processor "$name") processor s (medians of $reps)"
  done
fi
paged="$work/words-out-50000-paged"
rm -rf "$paged"
"$bin" --soundbase-path "$sb" --output "$paged" --index-page-size 200 >/dev/null
tools/install-deps.sh --browser >/dev/null
pids=""
trap 'for pid in $pids; do kill "$pid" 2>/dev/null || true; done' EXIT
# The preview of SITE on a free port, its lines in FILE.
python3 tools/preview.py --port 0 --site "$out" --soundbase "$sb" >"$work/preview-plain.txt" 2>&1 &
pids="$pids $!"
python3 tools/preview.py --port 0 --site "$paged" --soundbase "$sb" >"$work/preview-paged.txt" 2>&1 &
pids="$pids $!"
address() {
  for _ in $(seq 100); do
    found=$(sed -n 's/.* at \(http:[^ ]*\)\/ .*/\1/p' "$1")
    [ -n "$found" ] && { echo "$found"; return; }
    sleep 0.1
  done
  echo "bench: the preview did not start: $(cat "$1")" >&2
  exit 1
}
plain_url=$(address "$work/preview-plain.txt")
paged_url=$(address "$work/preview-paged.txt")
(cd tests/browser && node search-bench.mjs "$plain_url" "$paged_url")
