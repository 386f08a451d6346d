#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Serves the example station's site on http://127.0.0.1:8000/ as a station's web server would:
# the site at /, the soundbase's ogg/ and webpL/ under /media (the soundbase prefix that
# tools/build-example.sh builds with). Build it first with tools/build-example.sh.
#   tools/preview.sh [--port N] [--site DIR] [--soundbase DIR] [--soundbase-prefix P]
#                    [--player DIR] [--player-url U] [--watch]       (--help tells more)
# With --watch it rebuilds the site whenever a file below the soundbase is added, removed, edited
# or renamed, running drovik2 (DROVIK2, default build/src/main/drovik2; JOBS as --jobs) with the
# options of tools/build-example.sh over the site it serves, and the pages open in a browser
# reload after a good build or show a failed build's errors until the next good one. Only the
# answers carry the script that does it; the site's files stay as drovik2 wrote them.
# Python's standard library only. Without --player the pages stay in their plain form, which is
# complete: native audio controls, ordinary links.
set -eu
exec python3 -B "$(dirname "$0")/preview.py" "$@"
