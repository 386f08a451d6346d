# SPDX-License-Identifier: GPL-3.0-or-later
"""The --watch side of tools/preview.sh: rebuilds the site when the soundbase changes, and the
script that makes the open pages follow the builds."""

import json
import os
import subprocess
import sys
import threading
import time

# A soundbase tree is small enough to walk four times a second; a burst of edits (an editor's
# temporary file and rename, a copied folder) has held still once nothing changed for QUIET.
POLL = 0.25
QUIET = 0.15
# A line on every stream this often, so that the thread of a closed page finds out and ends.
KEEPALIVE = 15

EVENTS_PATH = "/.preview/events"
SCRIPT_PATH = "/.preview/follow.js"

# Runs in every page the preview serves: reloads it after a good build, and shows a failed build's
# lines in a box of its own (text only, never markup) until a good build replaces them.
SCRIPT = b"""(() => {
  const shown = Number(document.currentScript.dataset.build);
  let box = null;
  const report = (state) => {
    if (box === null) {
      box = document.createElement("div");
      box.id = "drovik2-preview-failed";
      box.setAttribute("role", "alert");
      box.style.cssText =
        "position:fixed;left:1em;right:1em;bottom:1em;max-height:60vh;overflow:auto;z-index:2147483647;" +
        "margin:0;padding:1em;background:#fff3f3;color:#1a0000;border:3px solid #b00020;" +
        "border-radius:4px;box-shadow:0 2px 12px rgba(0,0,0,.4);font:14px/1.4 monospace;text-align:left";
      document.body.append(box);
    }
    const title = document.createElement("p");
    title.style.cssText = "margin:0 0 .5em;font-weight:bold";
    title.textContent =
      `The build failed (exit status ${state.status}): this page is from the last good build, ` +
      "and reloads once the build succeeds again.";
    const lines = document.createElement("pre");
    lines.style.cssText = "margin:0;white-space:pre-wrap;overflow-wrap:anywhere";
    lines.textContent = state.report;
    box.replaceChildren(title, lines);
  };
  // Only a page in view listens: the browser gives each server six connections, and every
  // stream holds one. A page that comes back into view learns the latest build at once.
  let events = null;
  const listen = () => {
    if (events !== null || document.hidden) return;
    events = new EventSource("/.preview/events");
    events.onmessage = (event) => {
      const state = JSON.parse(event.data);
      if (!state.ok) report(state);
      else if (state.build !== shown) location.reload();
    };
  };
  const stop = () => {
    events?.close();
    events = null;
  };
  document.addEventListener("visibilitychange", () => (document.hidden ? stop() : listen()));
  addEventListener("pagehide", stop);
  addEventListener("pageshow", listen);
  listen();
})();
"""


def snapshot(root, skip=()):
    """Path -> (size, mtime_ns, inode) of every file below `root`, links followed; a dangling link
    maps to None. Directories whose real path is in `skip` (the site, when it lies inside) and
    directories already walked (a link loop) are left out."""
    files = {}
    walked = set()
    todo = [root]
    while todo:
        folder = todo.pop()
        try:
            st = os.stat(folder)
            if (st.st_dev, st.st_ino) in walked or os.path.realpath(folder) in skip:
                continue
            walked.add((st.st_dev, st.st_ino))
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            try:
                if entry.is_dir():
                    todo.append(entry.path)
                else:
                    st = entry.stat()
                    files[entry.path] = (st.st_size, st.st_mtime_ns, st.st_ino)
            except OSError:
                files[entry.path] = None
    return files


class Builds:
    """The latest build's outcome, which the pages' event streams wait on."""

    def __init__(self):
        self.changed = threading.Condition()
        self.build = 0
        self.ok = True
        self.status = 0
        self.report = ""

    def finish(self, status, report):
        with self.changed:
            self.build += 1
            self.ok = status == 0
            self.status = status
            self.report = report
            self.changed.notify_all()

    def event_after(self, build, timeout):
        """The state as an event's data once it differs from `build`, or None after `timeout`."""
        with self.changed:
            if not self.changed.wait_for(lambda: self.build != build, timeout):
                return None
            state = {"build": self.build, "ok": self.ok, "status": self.status, "report": self.report}
            return self.build, json.dumps(state)


def inject(page, build):
    """The HTML page with the following script before its last </body> (at its end without one)."""
    tag = f'<script src="{SCRIPT_PATH}" data-build="{build}"></script>'.encode()
    at = page.rfind(b"</body>")
    at = len(page) if at < 0 else at
    return page[:at] + tag + page[at:]


def report_of(run):
    """What a failed build shows: its "Error"/"Warning" lines of standard output, then the whole
    of its standard error (which names the fic to mend)."""
    said = [line for line in run.stdout.splitlines() if line.startswith(("Error", "Warning"))]
    return "\n".join(said + run.stderr.splitlines())


def rebuild(command):
    """Runs the build; returns its exit status (negative: the signal that ended it) and report."""
    try:
        run = subprocess.run(command, capture_output=True, text=True, errors="replace", check=False)
    except OSError as e:
        return 127, f"{command[0]}: {e.strerror}"
    return run.returncode, report_of(run)


def settle(soundbase, skip, seen):
    """Polls until the tree, which differs from `seen`, holds still; returns it then."""
    while True:
        time.sleep(QUIET)
        now = snapshot(soundbase, skip)
        if now == seen:
            return now
        seen = now


def watch(soundbase, skip, command, builds, built):
    """Rebuilds whenever a file below `soundbase` is added, removed, edited or renamed from how
    `built` saw it; forever."""
    walk = 0.0
    while True:
        # A large soundbase (a walk of 60,000 files takes about 0.2 s) is polled less often, so
        # that the walks take at most a third of a core.
        time.sleep(max(POLL, 2 * walk))
        began = time.monotonic()
        now = snapshot(soundbase, skip)
        walk = time.monotonic() - began
        if now == built:
            continue
        built = settle(soundbase, skip, now)
        began = time.monotonic()
        status, report = rebuild(command)
        took = time.monotonic() - began
        if status == 0:
            print(f"Rebuilt in {took:.2f} s", flush=True)
        else:
            print(f"The build failed (status {status}) after {took:.2f} s:\n{report}", file=sys.stderr, flush=True)
        builds.finish(status, report)


def start(soundbase, skip, command):
    """Starts watching in a thread of its own; returns the Builds that it updates. The tree is
    walked first, before the server answers, so that no edit made from then on goes unseen."""
    builds = Builds()
    built = snapshot(soundbase, skip)
    thread = threading.Thread(target=watch, args=(soundbase, skip, command, builds, built), daemon=True)
    thread.start()
    return builds
