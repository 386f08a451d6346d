#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Serves the example station's site on http://127.0.0.1:8000/ as a station's web server would:
# the site at /, the soundbase's ogg/ and webpL/ under /media (the soundbase prefix that
# tools/build-example.sh builds with). Build it first with tools/build-example.sh.
#   tools/preview.sh [--port N] [--site DIR] [--soundbase DIR] [--soundbase-prefix P]
#                    [--player DIR] [--player-url U]         (--help tells more)
# Python's standard library only. Without --player the pages stay in their plain form, which is
# complete: native audio controls, ordinary links.
set -eu
exec python3 "$(dirname "$0")/preview.py" "$@"
