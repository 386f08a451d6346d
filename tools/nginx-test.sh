#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Serves the example station through packaging/nginx-site.conf, the server block README shows,
# with Debian's nginx as an instance of its own (prefix, pid, temp and log files in a temporary
# directory, a free loopback port), and fetches pages, the stylesheet and script, the feeds and
# the sitemap, a picture and an audio file: each must answer 200 with its content type, the
# charset included for text. The fics must stay private. Also checks that README shows
# the file as it is.
#   tools/nginx-test.sh
set -eu
cd "$(dirname "$0")/.."
conf=packaging/nginx-site.conf

echo "== nginx server block"
# README's nginx block is the file, line for line.
if ! sed -n '/^```nginx$/,/^```$/p' README.md | sed '1d;$d' | cmp -s - "$conf"; then
  echo "nginx-test: README's nginx block differs from $conf:" >&2
  sed -n '/^```nginx$/,/^```$/p' README.md | sed '1d;$d' | diff -u "$conf" - >&2 || true
  exit 1
fi

tmp=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# As root the workers run as nobody: they must be able to read everything they serve.
chmod 755 "$tmp"
mkdir -p "$tmp/soundbase" "$tmp/logs" "$tmp/temp"
cp -R examples/soundbase/ogg examples/soundbase/mp3 examples/soundbase/webpL examples/soundbase/fic "$tmp/soundbase/"
# With DROVIK2 set, that binary; otherwise build-example.sh builds one.
tools/build-example.sh "$tmp/www" >/dev/null

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The station's paths and port become the temporary ones; nothing else of the block changes.
sed -e "s|^    listen 80;|    listen 127.0.0.1:$port;|" -e '/^    listen \[::\]:80;/d' \
    -e "s|/var/www/radio|$tmp/www|" -e "s|/srv/radio/soundbase/|$tmp/soundbase/|" \
    "$conf" >"$tmp/site.conf"
for replaced in "listen 127.0.0.1:$port;" "root $tmp/www;" "alias $tmp/soundbase/ogg/;" \
                "alias $tmp/soundbase/webpL/;"; do
  grep -qF "$replaced" "$tmp/site.conf" || { echo "nginx-test: $conf has no line to become: $replaced" >&2; exit 1; }
done
user=""
[ "$(id -u)" -eq 0 ] && user="user nobody nogroup;"
# The http block of Debian's /etc/nginx/nginx.conf, with every file in the temporary directory.
cat >"$tmp/nginx.conf" <<CONF
$user
daemon off;
master_process on;
worker_processes 1;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log;
events { worker_connections 64; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log $tmp/logs/access.log;
    client_body_temp_path $tmp/temp/body;
    proxy_temp_path $tmp/temp/proxy;
    fastcgi_temp_path $tmp/temp/fastcgi;
    uwsgi_temp_path $tmp/temp/uwsgi;
    scgi_temp_path $tmp/temp/scgi;
    include $tmp/site.conf;
}
CONF
# A warning is a fault of the block too.
said=$(nginx -t -q -p "$tmp/" -e "$tmp/logs/error.log" -c "$tmp/nginx.conf" 2>&1) || {
  echo "nginx-test: nginx refuses $conf:" >&2; echo "$said" >&2; exit 1
}
[ -z "$said" ] || { echo "nginx-test: nginx warns about $conf:" >&2; echo "$said" >&2; exit 1; }
nginx -p "$tmp/" -e "$tmp/logs/error.log" -c "$tmp/nginx.conf" &
pid=$!
base="http://127.0.0.1:$port"
i=0
until curl -s -o /dev/null "$base/"; do
  i=$((i + 1))
  if [ "$i" -ge 50 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "nginx-test: nginx did not answer on $base:" >&2
    cat "$tmp/logs/error.log" >&2
    exit 1
  fi
  sleep 0.1
done

# Addresses as the home page writes them.
# Attribute values escape "/" as "&#x2F;".
home=$(curl -s "$base/index.html" | sed 's|&#x2F;|/|g')
logo=$(printf '%s' "$home" | sed -n 's/.*<img class="logo" src="\([^"]*\)".*/\1/p' | head -n 1)
audio=$(printf '%s' "$home" | sed -n 's/.*<source src="\(\/media\/ogg\/[^"]*\)".*/\1/p' | head -n 1)
[ -n "$logo" ] && [ -n "$audio" ] || { echo "nginx-test: no logo or episode audio on the home page" >&2; exit 1; }

failed=0
expect() {  # expect PATH STATUS [TYPE]
  got=$(curl -s --path-as-is -o /dev/null -w '%{http_code} %{content_type}' "$base$1")
  want="$2${3:+ $3}"
  if [ "$got" = "$want" ]; then
    echo "ok   $1: $got"
  else
    echo "FAIL $1: $got, expected $want" >&2
    failed=1
  fi
}
expect / 200 "text/html; charset=utf-8"
expect /index.html 200 "text/html; charset=utf-8"
expect /serie/club-jazz.html 200 "text/html; charset=utf-8"
expect /style.css 200 "text/css; charset=utf-8"
expect /script/main.js 200 "application/javascript; charset=utf-8"
# The example's configuration names its origin, so the build wrote the feeds and the sitemap.
expect /feed.xml 200 "text/xml; charset=utf-8"
expect /feed/club-jazz.xml 200 "text/xml; charset=utf-8"
expect /sitemap.xml 200 "text/xml; charset=utf-8"
expect "$logo" 200 image/webp
expect /media/webpL/jazz.webpL 200 image/webp
expect "$audio" 200 audio/ogg
expect /media/mp3/jazz-01.mp3 200 audio/mpeg
expect /feed.xml 200 "text/xml; charset=utf-8"
expect /sitemap.xml 200 "text/xml; charset=utf-8"
expect /robots.txt 200 "text/plain; charset=utf-8"
# The fics lie beside ogg/ and webpL/ in the soundbase: they must not be served.
expect /media/fic/club-jazz.fic 404 "text/html; charset=utf-8"
expect /media/ogg/../fic/club-jazz.fic 404 "text/html; charset=utf-8"
# The search index: gzip on the way, the manifest revalidated, every other file kept for long.
expect_header() {  # expect_header PATH HEADER VALUE
  got=$(curl -s --path-as-is -o /dev/null -D - -H 'Accept-Encoding: gzip' "$base$1" | tr -d '\r' |
        sed -n "s/^$2: //Ip" | head -n 1)
  if [ "$got" = "$3" ]; then
    echo "ok   $1: $2: $got"
  else
    echo "FAIL $1: $2: $got, expected $3" >&2
    failed=1
  fi
}
# The index's files are named by their bytes: the first chunk, and the largest shard.
chunk=/search/$(cd "$tmp/www/search" && ls -- e0.*.json | head -n 1)
shard=/search/$(cd "$tmp/www/search" && ls -S -- *.txt | head -n 1)
expect /search/index.json 200 "application/json; charset=utf-8"
expect_header /search/index.json Content-Encoding gzip
expect_header /search/index.json Cache-Control no-cache
expect "$chunk" 200 "application/json; charset=utf-8"
expect_header "$chunk" Content-Encoding gzip
expect_header "$chunk" Cache-Control "public, max-age=31536000, immutable"
expect "$shard" 200 "text/plain; charset=utf-8"
expect_header "$shard" Cache-Control "public, max-age=31536000, immutable"
if [ "$failed" -ne 0 ]; then
  cat "$tmp/logs/error.log" >&2
  exit 1
fi
echo "nginx-test: the example is served as it should be through $conf"
