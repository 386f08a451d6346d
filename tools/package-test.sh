#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program as a station gets it and checks what it installs and packages:
#   1. a Release tree with BUILD_TESTING=OFF (preset dist, tree build-dist), configured afresh
#      with GoogleTest, pkg-config (libxml2) and Google Benchmark hidden from CMake: only the
#      runtime libraries (CLI11, nlohmann::json, tl::expected) and the compiler may take part;
#   2. `cmake --install`: the binary, the manual page (rendered under groff -ww without a
#      warning, every option of --help described with its default), the systemd units
#      (`systemd-analyze verify`) and /etc/default/drovik2, whose options make a complete site
#      when run as the service runs them, by an unprivileged user;
#   3. the options file, README, the path unit and the nginx server block name the same paths,
#      and the installed README's cron line pastes into a crontab as it stands;
#   4. `cpack -G DEB`: name, version from project() and the changelog, dependencies computed
#      from the binary, the file list, the conffile and the maintainer scripts (dpkg-deb), and
#      no error from lintian.
#   tools/package-test.sh
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
dir=build-dist  # the dist preset's tree
version=$(sed -n 's/^project(drovik2 VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-test: no version in CMakeLists.txt's project()" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
fail() { echo "package-test: $*" >&2; exit 1; }

echo "== program only: Release, BUILD_TESTING=OFF, no test libraries ($dir)"
# A fresh configure: nothing found by an earlier one may stay in the cache.
rm -f "$dir/CMakeCache.txt"
# The package's prefix; the preset keeps CMake's own, /usr/local, for README's `cmake --install`.
cmake --preset dist -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build --preset dist -j "$jobs"
if ninja -C "$dir" -t targets all | grep -q '_test[:.]'; then
  fail "a test target is built with BUILD_TESTING=OFF"
fi

echo "== cmake --install"
inst=$tmp/inst
cmake --install "$dir" --prefix "$inst" >/dev/null
(cd "$inst" && find . -type f | sort) >"$tmp/installed"
cat >"$tmp/expected" <<'EOF'
./bin/drovik2
./etc/default/drovik2
./lib/systemd/system/drovik2.path
./lib/systemd/system/drovik2.service
./lib/systemd/system/drovik2.timer
./share/doc/drovik2/README.md
./share/doc/drovik2/changelog.Debian.gz
./share/doc/drovik2/copyright
./share/doc/drovik2/nginx-site.conf
./share/man/man1/drovik2.1.gz
EOF
diff -u "$tmp/expected" "$tmp/installed" || fail "cmake --install put other files than these"
said=$("$inst/bin/drovik2" --version | tail -n 1)
[ "$said" = "drovik2 $version" ] || fail "drovik2 --version says \"$said\", project() says $version"

echo "== the installed README's cron line pastes as it is"
# A Markdown table needs "\|" for "|"; pasted into a crontab, "\|\|" is no "or".
cron=$(grep '^\*/15 ' "$inst/share/doc/drovik2/README.md") || fail "the installed README has no cron line"
[ "$(printf '%s\n' "$cron" | wc -l)" -eq 1 ] || fail "the installed README has more than one cron line: $cron"
case "$cron" in *'\|'*) fail "the installed README's cron line has a backslash before |: $cron" ;; esac
case "$cron" in *' || echo '*) ;; *) fail "the installed README's cron line reports no status: $cron" ;; esac

echo "== manual page"
man_page=$inst/share/man/man1/drovik2.1.gz
warnings=$(MANWIDTH=80 man --warnings=w -E UTF-8 -l "$man_page" 2>&1 >"$tmp/man.txt") ||
  fail "man -l $man_page failed: $warnings"
[ -z "$warnings" ] || fail "groff -ww warns about $man_page:
$warnings"
"$inst/bin/drovik2" --help >"$tmp/help.txt"
# Read back on lines long enough that no value is hyphenated or broken.
MANWIDTH=1000 man -E UTF-8 -l "$man_page" >"$tmp/man-wide.txt" 2>/dev/null
# Every option of --help has an entry in OPTIONS, and every entry is an option of --help; each
# default of --help is the entry's "Default:".
python3 - "$tmp/help.txt" "$tmp/man-wide.txt" <<'PY'
import re, sys
help_text, man_text = (open(f, encoding="utf-8").read() for f in sys.argv[1:])
options = {}
for m in re.finditer(r"^\s+(?:-\w,)?(--[a-z-]+)(?: \S+?(?:=(\S*))?)?(?:\s|$)", help_text, re.M):
    options[m[1]] = m[2]
section = re.search(r"^OPTIONS\n(.*?)^\S", man_text, re.M | re.S)[1]
entries = {}
for m in re.finditer(r"^ {7}(?:-\w, )?(--[a-z-]+)[^\n]*\n(.*?)(?=^ {7}\S|\Z)", section, re.M | re.S):
    entries[m[1]] = " ".join(m[2].split())
problems = []
for name in sorted(set(options) - set(entries)):
    problems.append(f"{name} of --help is not in the manual page")
for name in sorted(set(entries) - set(options)):
    problems.append(f"{name} of the manual page is not an option of --help")
for name, default in options.items():
    if name not in entries or default is None:
        continue
    said = "empty" if default == '""' else default
    if f"Default: {said}." not in entries[name]:
        problems.append(f"the manual page does not give {name}'s default {said}: {entries[name]}")
if not options:
    problems.append("no option found in --help")
for p in problems:
    print("package-test:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
for section in SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^$section\$" "$tmp/man.txt" || fail "the manual page has no $section section"
done

echo "== systemd units"
units=$inst/lib/systemd/system
grep -qx "ExecStart=$inst/bin/drovik2 \$DROVIK2_OPTIONS" "$units/drovik2.service" ||
  fail "drovik2.service does not run the installed binary"
grep -qx "EnvironmentFile=$inst/etc/default/drovik2" "$units/drovik2.service" ||
  fail "drovik2.service does not read the installed options file"
# Any message counts: verify only warns about unknown keys. Documentation= names the manual page.
said=$(MANPATH="$inst/share/man:" systemd-analyze verify "$units/drovik2.service" "$units/drovik2.path" \
  "$units/drovik2.timer" 2>&1) || fail "systemd-analyze verify failed:
$said"
[ -z "$said" ] || fail "systemd-analyze verify: $said"

echo "== the options file, run as the service runs it"
# Read as sh reads it (the cron line does so), then split at spaces as systemd splits
# $DROVIK2_OPTIONS; the station's paths become temporary ones.
mkdir -p "$tmp/station/www" "$tmp/station/soundbase" "$tmp/station/cache"
cp -R examples/soundbase/fic examples/soundbase/txt examples/soundbase/ogg examples/soundbase/mp3 \
  examples/soundbase/webpL "$tmp/station/soundbase/"
sed -e "s|=/srv/radio/soundbase |=$tmp/station/soundbase |" -e "s|=/var/www/radio |=$tmp/station/www |" \
  -e "s|=/var/cache/drovik2\"|=$tmp/station/cache\"|" "$inst/etc/default/drovik2" >"$tmp/options"
grep -q "=$tmp/station/cache\"" "$tmp/options" || fail "no --cache-dir to replace"
cmp -s "$tmp/options" "$inst/etc/default/drovik2" && fail "no --soundbase-path or --output to replace"
DROVIK2_OPTIONS=""
. "$tmp/options"
run_as=""
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$tmp" "$tmp/station"
  chown nobody:nogroup "$tmp/station/www" "$tmp/station/cache"
  run_as="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
fi
# shellcheck disable=SC2086
(umask 0022 && $run_as "$inst/bin/drovik2" $DROVIK2_OPTIONS >/dev/null 2>"$tmp/options.err") ||
  fail "drovik2 with the options of /etc/default/drovik2 failed: $(cat "$tmp/options.err")"
[ ! -s "$tmp/options.err" ] || fail "drovik2 with the options of /etc/default/drovik2 warned: $(cat "$tmp/options.err")"
[ -s "$tmp/station/cache/media-facts" ] || fail "the build kept nothing in its --cache-dir"
[ -f "$tmp/station/www/index.html" ] || fail "the service's build wrote no index.html"
[ "$(stat -c %a "$tmp/station/www/index.html")" = 644 ] || fail "pages are not readable by the web server"
grep -qF 'src="&#x2F;media/webpL/logo-canopee.webpL"' "$tmp/station/www/index.html" ||
  fail "the options file's build does not link the media under /media"

echo "== one set of paths in the options file, README, the path unit and the nginx block"
sed -n '/^DROVIK2_OPTIONS="/,$p' packaging/default/drovik2 >"$tmp/options-file"
sed -n '/^DROVIK2_OPTIONS="/,/"$/p' README.md >"$tmp/options-readme"
diff -u "$tmp/options-file" "$tmp/options-readme" || fail "README shows other options than packaging/default/drovik2"
option() { sed -n "s/^--$1=\([^ \"]*\).*/\1/p" packaging/default/drovik2; }
soundbase=$(option soundbase-path)
output=$(option output)
prefix=$(option soundbase-prefix)
player=$(option player-url)
[ -n "$soundbase" ] && [ -n "$output" ] && [ -n "$prefix" ] && [ -n "$player" ] ||
  fail "packaging/default/drovik2 lacks one of the options the nginx block relies on"
for line in "PathChanged=$soundbase/fic" "PathChanged=$soundbase/txt" "PathChanged=$soundbase/txt/episodes"; do
  grep -qx "$line" packaging/systemd/drovik2.path || fail "drovik2.path lacks $line"
done
for line in "root $output;" "location $prefix/webpL/ {" "alias $soundbase/webpL/;" \
            "location $prefix/ogg/ {" "alias $soundbase/ogg/;" "location /${player#/} {"; do
  grep -qF "    $line" packaging/nginx-site.conf || fail "packaging/nginx-site.conf lacks: $line"
done

echo "== cpack -G DEB"
release=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE \([0-9]*\))$/\1/p' packaging/CMakeLists.txt)
said=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$said" = "$version-$release" ] ||
  fail "packaging/debian/changelog's last entry is $said; the package is $version-$release: add an entry"
rm -f "$dir"/drovik2_*.deb
(cd "$dir" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$dir/drovik2_${version}-${release}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = drovik2 ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version-$release" ] || fail "package version $(field Version), project() says $version"
depends=$(field Depends)
for lib in libc6 libstdc++6 adduser; do
  printf ', %s,\n' "$depends" | grep -qF -e ", $lib," -e ", $lib (" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -c "$deb" | awk '$NF !~ /\/$/ { print $NF }' | sort >"$tmp/packaged"
# The package's prefix is /usr, its options file in /etc.
sed '/^\.\/etc\//!s|^\./|./usr/|' "$tmp/expected" | sort >"$tmp/expected-deb"
diff -u "$tmp/expected-deb" "$tmp/packaged" || fail "the package holds other files than these"
mkdir "$tmp/control" "$tmp/root"
dpkg-deb -e "$deb" "$tmp/control"
dpkg-deb -x "$deb" "$tmp/root"
[ "$(cat "$tmp/control/conffiles")" = /etc/default/drovik2 ] || fail "conffiles: $(cat "$tmp/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$tmp/control/$script" ] || fail "no executable $script"
  sh -n "$tmp/control/$script" || fail "$script is not valid sh"
done
grep -qx 'ExecStart=/usr/bin/drovik2 $DROVIK2_OPTIONS' "$tmp/root/usr/lib/systemd/system/drovik2.service" ||
  fail "the packaged service does not run /usr/bin/drovik2"
grep -qx 'EnvironmentFile=/etc/default/drovik2' "$tmp/root/usr/lib/systemd/system/drovik2.service" ||
  fail "the packaged service does not read /etc/default/drovik2"
said=$("$tmp/root/usr/bin/drovik2" --version | tail -n 1)
[ "$said" = "drovik2 $version" ] || fail "the packaged binary says $said"
for f in etc/default/drovik2 usr/share/man/man1/drovik2.1.gz usr/share/doc/drovik2/nginx-site.conf \
         usr/share/doc/drovik2/copyright usr/share/doc/drovik2/changelog.Debian.gz; do
  case "$f" in
    etc/*) src=packaging/default/drovik2 ;;
    */man1/*) src=packaging/drovik2.1 ;;
    */changelog.Debian.gz) src=packaging/debian/changelog ;;
    */copyright) src=packaging/debian/copyright ;;
    *) src=packaging/nginx-site.conf ;;
  esac
  case "$f" in *.gz) gzip -dc "$tmp/root/$f" >"$tmp/unpacked" ;; *) cp "$tmp/root/$f" "$tmp/unpacked" ;; esac
  cmp -s "$src" "$tmp/unpacked" || fail "/$f in the package is not $src"
done
# Errors fail (lintian's exit status); warnings and notes are shown.
lintian "$deb" >"$tmp/lintian.txt" 2>&1 || { cat "$tmp/lintian.txt" >&2; fail "lintian finds errors in $deb"; }
grep -v '^running with root privileges' "$tmp/lintian.txt" || true
echo "package-test: $deb ($(field Depends))"
