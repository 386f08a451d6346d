#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Subscribes to the example station's feeds with real podcast clients, through tools/preview.py
# on a loopback port, and checks that each one gets every episode's audio byte for byte as the
# soundbase holds it:
#   feedparser     parses every feed without its bozo flag
#   podcastparser  reads titles, durations, artwork and enclosures
#   newsboat       subscribes and queues the enclosures; podboat downloads the queue
#   podget         downloads every enclosure of every feed
# Every client runs under a time limit. Needs the packages of tools/install-deps.sh --clients.
#   tools/clients-test.sh          (DROVIK2=path/to/drovik2 to use a binary built elsewhere)
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
soundbase=$repo/examples/soundbase
# Debian's python3, which the python3-* packages install for (a python3 of its own earlier on
# PATH does not see them).
py=/usr/bin/python3
[ -x "$py" ] || py=python3

tmp=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== podcast clients"
port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"
# The example's feeds name the preview server, so the clients fetch everything from it.
if [ -z "${DROVIK2:-}" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target drovik2 >/dev/null
  DROVIK2=build/src/main/drovik2
fi
"$DROVIK2" --soundbase-path "$soundbase" --output "$tmp/site" --soundbase-prefix /media \
  --site-origin "$base" >/dev/null 2>"$tmp/build.err" || { cat "$tmp/build.err" >&2; exit 1; }
[ ! -s "$tmp/build.err" ] || { echo "clients-test: the example built with warnings:" >&2; cat "$tmp/build.err" >&2; exit 1; }
"$py" tools/preview.py --port "$port" --site "$tmp/site" --soundbase "$soundbase" >"$tmp/preview.log" 2>&1 &
server=$!
i=0
until "$py" -c "import urllib.request; urllib.request.urlopen('$base/feed.xml')" 2>/dev/null; do
  i=$((i + 1))
  [ "$i" -lt 50 ] || { echo "clients-test: the preview server did not answer" >&2; cat "$tmp/preview.log" >&2; exit 1; }
  sleep 0.1
done

feeds="feed.xml"
for f in "$tmp"/site/feed/*.xml; do feeds="$feeds feed/$(basename "$f")"; done
# What every client must get: the audio file each enclosure names, from the station feed (every
# episode of the example is among its newest).
expected=$(sed -n 's|.*<enclosure url="'"$base"'/media/\([^"]*\)".*|\1|p' "$tmp/site/feed.xml")
count=$(printf '%s\n' "$expected" | wc -l)
failed=0
report() {  # report CLIENT DIR: every expected file, byte-identical, in DIR (its base name)
  got=0
  for rel in $expected; do
    if cmp -s "$soundbase/$rel" "$2/$(basename "$rel")"; then got=$((got + 1)); fi
  done
  if [ "$got" -eq "$count" ]; then
    echo "ok   $1: $got of $count enclosures downloaded, byte-identical"
  else
    echo "FAIL $1: $got of $count enclosures downloaded byte-identical" >&2
    failed=1
  fi
}

# feedparser and podcastparser, on every feed.
timeout 60 "$py" - "$base" $feeds <<'PY' || failed=1
import io, sys, urllib.request
import feedparser, podcastparser
base, feeds = sys.argv[1], sys.argv[2:]
bad = 0
for name in feeds:
    data = urllib.request.urlopen(f"{base}/{name}").read()
    parsed = feedparser.parse(data)
    if parsed.bozo:
        print(f"FAIL feedparser: {name}: {parsed.bozo_exception}", file=sys.stderr)
        bad = 1
    pod = podcastparser.parse(f"{base}/{name}", io.BytesIO(data))
    episodes = pod["episodes"]
    problems = []
    if not pod.get("cover_url", "").endswith(".jpg"):
        problems.append(f"artwork {pod.get('cover_url')!r}")
    for e in episodes:
        if not e["title"] or e["total_time"] <= 0:
            problems.append(f"{e['title']!r}: total_time {e['total_time']}")
        (enclosure,) = e["enclosures"]
        if enclosure["mime_type"] != "audio/mpeg" or enclosure["file_size"] <= 0:
            problems.append(f"{e['title']!r}: enclosure {enclosure}")
    if problems or not episodes:
        print(f"FAIL podcastparser: {name}: {problems or 'no episode'}", file=sys.stderr)
        bad = 1
    else:
        print(f"ok   feedparser, podcastparser: {name}: {len(episodes)} episodes, durations "
              f"{sorted({e['total_time'] for e in episodes})} s, artwork {pod['cover_url'].rsplit('/', 1)[1][:12]}…")
sys.exit(bad)
PY
for rel in $expected; do
  timeout 30 "$py" - "$base/media/$rel" "$soundbase/$rel" <<'PY' || failed=1
import sys, urllib.request
if urllib.request.urlopen(sys.argv[1]).read() != open(sys.argv[2], "rb").read():
    sys.exit(f"FAIL python: {sys.argv[1]} differs from {sys.argv[2]}")
PY
done

# newsboat subscribes to every feed and queues each enclosure; podboat downloads the queue. It
# has no batch mode: it runs in a terminal of script(1) and is told to quit once all is there.
nb=$tmp/newsboat
mkdir -p "$nb/.newsboat" "$nb/dl"
for name in $feeds; do echo "$base/$name"; done >"$nb/urls"
printf 'podcast-auto-enqueue yes\ndownload-path "%s/dl/"\nmax-downloads 4\n' "$nb" >"$nb/config"
HOME=$nb timeout 60 newsboat -u "$nb/urls" -c "$nb/cache.db" -C "$nb/config" -x reload </dev/null \
  >"$nb/newsboat.out" 2>&1 || { echo "FAIL newsboat:" >&2; cat "$nb/newsboat.out" >&2; failed=1; }
queued=$(sort -u "$nb/.newsboat/queue" 2>/dev/null | wc -l)
echo "     newsboat queued $queued enclosures from $(echo $feeds | wc -w) feeds"
(
  i=0
  while [ "$i" -lt 300 ]; do
    done_all=1
    for rel in $expected; do cmp -s "$soundbase/$rel" "$nb/dl/$(basename "$rel")" || done_all=0; done
    [ "$done_all" -eq 1 ] && break
    sleep 0.2
    i=$((i + 1))
  done
  sleep 0.5
  printf q
) | HOME=$nb TERM=xterm timeout 90 script -qfec "podboat -a -C $nb/config -q $nb/.newsboat/queue" \
  /dev/null >"$nb/podboat.out" 2>&1 || true
report "newsboat + podboat" "$nb/dl"

# podget reads a server list and downloads every enclosure with wget.
pg=$tmp/podget
mkdir -p "$pg/conf" "$pg/lib"
HOME=$pg timeout 60 podget -d "$pg/conf" --create-config podgetrc >/dev/null 2>&1 || true
sed -i "s|^DIR_LIBRARY=.*|DIR_LIBRARY=$pg/lib|" "$pg/conf/podgetrc"
: >"$pg/conf/serverlist"
for name in $feeds; do echo "$base/$name Radio Canopee" >>"$pg/conf/serverlist"; done
HOME=$pg timeout 120 podget -d "$pg/conf" -s >"$pg/podget.out" 2>&1 || { echo "FAIL podget:" >&2; cat "$pg/podget.out" >&2; failed=1; }
report podget "$pg/lib/Radio/Canopee"

[ "$failed" -eq 0 ] || exit 1
echo "clients-test: every client got every enclosure of the example, byte for byte"
