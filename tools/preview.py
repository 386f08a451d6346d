# SPDX-License-Identifier: GPL-3.0-or-later
"""Serves a built site on 127.0.0.1 the way a station's web server does (see tools/preview.sh)."""

import argparse
import errno
import gzip
import http.server
import os
import re
import shutil
import sys
import urllib.parse

import preview_watch

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".svg": "image/svg+xml",
    # The feeds and the sitemap, typed and with the charset as nginx serves them (Debian's mime.types
    # and the charset_types of packaging/nginx-site.conf).
    ".xml": "text/xml; charset=utf-8",
    ".webpL": "image/webp",
    ".jpg": "image/jpeg",
    ".ogg": "audio/ogg",
    ".json": "application/json; charset=utf-8",
    ".mp3": "audio/mpeg",
    ".m4a": "audio/mp4",
    ".txt": "text/plain; charset=utf-8",
}

NOT_FOUND = b"<!DOCTYPE html><html><head><title>Introuvable</title></head><body><p>404</p></body></html>"


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    p = argparse.ArgumentParser(
        prog="tools/preview.sh",
        description="Serve a site built by drovik2 on 127.0.0.1: the site at /, the soundbase's "
        "ogg/ and webpL/ under the soundbase prefix, and optionally the player's files.",
        epilog="With --watch the soundbase is polled four times a second (less often when it is large); a change"
        " (a fic, a snippet, a picture or an audio file added, removed, edited or renamed) rebuilds the "
        "site once the edits have held still for 0.15 s, with 'DROVIK2 --soundbase-path SOUNDBASE "
        "--output SITE --soundbase-prefix P --player-url U' (and --jobs JOBS when JOBS is set), over the "
        "site as it stands. The pages it serves then carry a script (never written into the site's files)"
        " that reloads them after a good build, and shows a failed build's errors over the page until a "
        "good build.",
    )
    p.add_argument("--port", type=int, default=8000, help="port to listen on; 0 picks a free one (default 8000)")
    p.add_argument("--site", default=os.path.join(repo, "site"), help="the site's directory (default ./site)")
    p.add_argument(
        "--soundbase",
        default=os.path.join(repo, "examples", "soundbase"),
        help="the soundbase whose media the pages link (default examples/soundbase)",
    )
    p.add_argument(
        "--soundbase-prefix",
        default="/media",
        help="the --soundbase-prefix the site was built with (default /media, as tools/build-example.sh)",
    )
    p.add_argument("--player", help="directory of the player's files, served under --player-url")
    p.add_argument("--player-url", default="/player/", help="the --player-url the site was built with (default /player/)")
    p.add_argument(
        "--watch",
        action="store_true",
        help="rebuild the site whenever a file below the soundbase changes, with the drovik2 of DROVIK2 "
        "(default build/src/main/drovik2), and make the open pages follow the builds (see below)",
    )
    args = p.parse_args()
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        p.error(f"{args.site}/index.html not found: build the site first (tools/build-example.sh)")
    for name in ("ogg", "webpL"):
        if not os.path.isdir(os.path.join(args.soundbase, name)):
            p.error(f"{args.soundbase}/{name}: no such directory")
    if args.player is not None and not os.path.isdir(args.player):
        p.error(f"{args.player}: no such directory")
    if args.watch:
        name = os.environ.get("DROVIK2") or os.path.join(repo, "build", "src", "main", "drovik2")
        args.drovik2 = program_of(name)
        if args.drovik2 is None:
            p.error(f"--watch: no drovik2 program at {name} to rebuild with: build it (tools/build-example.sh) "
                    "or name it with DROVIK2=path")
    return args


def program_of(name):
    """The program a path names, or that a bare name names on PATH, as the shell runs it; None if
    there is none."""
    found = shutil.which(name) if os.sep not in name else name
    return found if found is not None and os.path.isfile(found) and os.access(found, os.X_OK) else None


def build_command(args):
    """The build that tools/build-example.sh runs, for this soundbase, site and prefixes."""
    command = [args.drovik2, "--soundbase-path", args.soundbase, "--output", args.site]
    command += ["--soundbase-prefix", args.soundbase_prefix, "--player-url", args.player_url]
    jobs = os.environ.get("JOBS")
    return command + (["--jobs", jobs] if jobs else [])


def mounts_of(args):
    """URL prefix (ending in "/") -> directory, longest prefix first."""
    sb = "/" + args.soundbase_prefix.strip("/")
    sb = "" if sb == "/" else sb
    mounts = {
        f"{sb}/ogg/": os.path.join(args.soundbase, "ogg"),
        f"{sb}/mp3/": os.path.join(args.soundbase, "mp3"),
        f"{sb}/m4a/": os.path.join(args.soundbase, "m4a"),
        f"{sb}/webpL/": os.path.join(args.soundbase, "webpL"),
        "/": args.site,
    }
    if args.player is not None:
        mounts["/" + args.player_url.strip("/") + "/"] = args.player
    return sorted(((k, os.path.realpath(v)) for k, v in mounts.items()), key=lambda m: -len(m[0]))


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "drovik2-preview"
    protocol_version = "HTTP/1.1"
    mounts = []
    # With --watch, the builds that the pages follow; None serves every file as it stands.
    builds = None

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def file_of(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        # As web servers do, "//" counts as "/": the default player address gives "/player//app.js".
        path = re.sub("/+", "/", path)
        for prefix, root in self.mounts:
            if path.startswith(prefix) or path + "/" == prefix:
                rest = path[len(prefix):]
                file = os.path.realpath(os.path.join(root, rest))
                if file != root and not file.startswith(root + os.sep):
                    return None
                if os.path.isdir(file):
                    file = os.path.join(file, "index.html")
                return file if os.path.isfile(file) else None
        return None

    def answer(self, body):
        if self.builds is not None and self.answer_watch(body):
            return None
        # The build a page comes from is read before its file: a build that ends in between then
        # costs one reload too many, never a page that misses its reload.
        build = None if self.builds is None else self.builds.build
        file = self.file_of()
        if file is None:
            return self.send(404, TYPES[".html"], self.follow(NOT_FOUND, build), body)
        with open(file, "rb") as f:
            data = f.read()
        kind = TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
        if kind == TYPES[".html"]:
            data = self.follow(data, build)
        # Audio elements ask for byte ranges, to seek and to read the length first.
        match = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
        if match and (match[1] or match[2]):
            size = len(data)
            if match[1]:
                start, end = int(match[1]), int(match[2]) if match[2] else size - 1
            else:
                start, end = max(0, size - int(match[2])), size - 1
            end = min(end, size - 1)
            if start > end:
                return self.send(416, "text/plain", b"", body, {"Content-Range": f"bytes */{size}"})
            return self.send(206, kind, data[start : end + 1], body, {"Content-Range": f"bytes {start}-{end}/{size}"})
        headers = {}
        # The search index as packaging/nginx-site.conf serves it: compressed, and kept by the
        # browser but for its manifest, since each address names one version of a file.
        if self.search_index(file):
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                data = gzip.compress(data, mtime=0)
                headers["Content-Encoding"] = "gzip"
            immutable = os.path.basename(file) != "index.json"
            headers["Cache-Control"] = "public, max-age=31536000, immutable" if immutable else "no-cache"
        return self.send(200, kind, data, body, headers)

    @staticmethod
    def follow(page, build):
        return page if build is None else preview_watch.inject(page, build)

    def answer_watch(self, body):
        """Answers the two addresses of --watch; False for any other."""
        path = urllib.parse.urlsplit(self.path).path
        if path == preview_watch.SCRIPT_PATH:
            self.send(200, TYPES[".js"], preview_watch.SCRIPT, body)
        elif path == preview_watch.EVENTS_PATH:
            # Only pages of this address may follow: a name of another site that resolves to
            # 127.0.0.1 would otherwise let its pages read the build's errors.
            host = urllib.parse.urlsplit("//" + self.headers.get("Host", "")).hostname
            if host not in ("127.0.0.1", "localhost"):
                self.send(403, "text/plain; charset=utf-8", b"", body)
            else:
                self.events(body)
        else:
            return False
        return True

    def events(self, body):
        """Server-sent events: the build's state now, then after each build, until the page goes."""
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if not body:
            return
        build = None
        try:
            while True:
                event = self.builds.event_after(build, preview_watch.KEEPALIVE)
                if event is None:
                    self.wfile.write(b": still watching\n\n")
                else:
                    build, data = event
                    self.wfile.write(f"data: {data}\n\n".encode())
                self.wfile.flush()
        except OSError:
            pass

    def search_index(self, file):
        site = dict(self.mounts).get("/")
        return site is not None and os.path.dirname(file) == os.path.join(site, "search")

    def send(self, status, kind, data, body, headers=None):
        headers = headers or {}
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Cache-Control", headers.pop("Cache-Control", "no-store"))
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if body:
            self.wfile.write(data)


def main():
    args = parse_args()
    Handler.mounts = mounts_of(args)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as e:
        # One line, as for the other mistakes a webmaster can fix: no traceback.
        if e.errno == errno.EADDRINUSE:
            said = (
                f"port {args.port} is taken: another program listens on 127.0.0.1:{args.port}; "
                "choose another with --port N"
            )
        else:
            said = f"cannot listen on 127.0.0.1:{args.port}: {e.strerror}"
        print(f"tools/preview.sh: {said}", file=sys.stderr)
        return 1
    if args.watch:
        skip = {os.path.realpath(args.site)}
        Handler.builds = preview_watch.start(args.soundbase, skip, build_command(args))
    port = server.server_address[1]
    print(f"Serving {args.site} at http://127.0.0.1:{port}/ (Ctrl-C stops)", flush=True)
    for prefix, root in Handler.mounts:
        print(f"  {prefix} -> {root}", flush=True)
    if args.player is None:
        print(f"  no player: its files under {args.player_url} answer 404 and the pages stay plain", flush=True)
    if args.watch:
        print(f"  watching {args.soundbase}: a change rebuilds the site with {args.drovik2}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
