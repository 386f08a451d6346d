// SPDX-License-Identifier: GPL-3.0-or-later
// The example station as README tells a webmaster to look at it: built by tools/build-example.sh
// and served by tools/preview.sh. Every page shows all its pictures and asks for nothing that is
// missing (but the player's files when the preview has no player), and every episode's audio is
// served as audio/ogg and plays in Chromium.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { drovik2, loadEveryPicture, repoRoot, waitForPlayer } from "./lib/harness.mjs";
import { listenOnLoadablePort } from "./lib/ports.mjs";
import {
  buildExample,
  exampleSoundbase,
  launchBrowser,
  openPage,
  pagesOf,
  standInPlayer,
  startPreview,
} from "./lib/preview.mjs";
import { startServer } from "./lib/server.mjs";

// The pages always ask for the player's three files; the preview has them only with --player.
const PLAYER_FILES = ["/player//app.css", "/player//app.js", "/player//chunk-vendors.js"];

let built;
let plain;
let enhanced;
let browser;
before(async () => {
  built = buildExample();
  plain = await startPreview(built.site);
  enhanced = await startPreview(built.site, ["--player", standInPlayer]);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await plain?.stop();
  await enhanced?.stop();
  built?.close();
});

const mediaFiles = (dir) => fs.readdirSync(path.join(exampleSoundbase, dir)).map((f) => `/media/${dir}/${f}`).sort();

describe("every page of the example through the preview", () => {
  const states = [
    { name: "without a player", preview: () => plain, missing: PLAYER_FILES },
    { name: "with the stand-in player", preview: () => enhanced, missing: [] },
  ];
  for (const state of states) {
    test(state.name, async () => {
      const { base } = state.preview();
      const r = await openPage(browser, base);
      try {
        const problems = {};
        const pictures = new Set();
        const pictureTypes = new Set();
        for (const file of pagesOf(built.site)) {
          r.reset();
          await r.page.goto(base + file);
          if (state.missing.length === 0) await waitForPlayer(r.page);
          await loadEveryPicture(r.page);
          const images = await r.page.evaluate(() =>
            [...document.images].map((i) => ({ src: i.currentSrc, shown: i.complete && i.naturalWidth > 0 })),
          );
          for (const i of images) {
            const at = new URL(i.src).pathname;
            if (at.startsWith("/media/webpL/")) pictures.add(at);
          }
          for (const res of r.responses) {
            if (new URL(res.url).pathname.startsWith("/media/webpL/")) pictureTypes.add(res.type);
          }
          const found = {
            broken: images.filter((i) => !i.shown).map((i) => new URL(i.src).pathname),
            failures: r.failed(),
            errors: r.errors,
          };
          const expected = { broken: [], failures: state.missing, errors: [] };
          try {
            assert.deepEqual(found, expected);
          } catch {
            problems[file] = found;
          }
        }
        assert.deepEqual(problems, {});
        // Every picture the example carries is shown somewhere, and none other is asked for.
        assert.deepEqual([...pictures].sort(), mediaFiles("webpL"));
        assert.deepEqual([...pictureTypes], ["image/webp"]);
      } finally {
        await r.close();
      }
    });
  }
});

describe("the example's audio through the preview", () => {
  test("each episode with audio links a file served as audio/ogg that Chromium plays", async () => {
    const r = await openPage(browser, plain.base);
    try {
      await r.page.goto(`${plain.base}/episode/index.html`);
      // The index shows every episode; the tiles with an audio element are those whose Ogg is "ok".
      const tiles = await r.page.evaluate(() =>
        [...document.querySelectorAll(".single_serie")]
          .filter((t) => t.querySelector("audio") !== null)
          .map((t) => ({
            source: t.querySelector("audio source").src,
            download: t.querySelector(".actions a[download]").href,
          })),
      );
      const sources = tiles.map((t) => new URL(t.source).pathname).sort();
      assert.deepEqual(sources, mediaFiles("ogg"));
      for (const t of tiles) assert.equal(t.download, t.source, "the download link names the same file");

      for (const source of tiles.map((t) => t.source)) {
        const answer = await r.page.request.get(source);
        assert.equal(answer.status(), 200, source);
        assert.equal(answer.headers()["content-type"], "audio/ogg", source);
        const played = await r.page.evaluate(async (src) => {
          const audio = new Audio();
          audio.muted = true;
          audio.src = src;
          await new Promise((resolve, reject) => {
            audio.oncanplay = resolve;
            audio.onerror = () => reject(new Error(`${src}: ${audio.error?.message ?? "media error"}`));
          });
          await audio.play();
          await new Promise((resolve) => {
            audio.ontimeupdate = () => audio.currentTime > 0.2 && resolve();
          });
          audio.pause();
          return { canPlay: audio.canPlayType("audio/ogg"), duration: audio.duration, at: audio.currentTime };
        }, source);
        assert.notEqual(played.canPlay, "", source);
        assert.ok(played.duration > 3 && played.duration < 10, `${source} lasts ${played.duration} s`);
        assert.ok(played.at > 0.2, `${source} played to ${played.at} s`);
      }
    } finally {
      await r.close();
    }
  });

  test("an audio element of a page plays its episode", async () => {
    const r = await openPage(browser, plain.base);
    try {
      await r.page.goto(`${plain.base}/episode/jazz-01.html`);
      const played = await r.page.evaluate(async () => {
        const audio = document.querySelector(".single audio");
        audio.muted = true;
        await audio.play();
        await new Promise((resolve) => {
          audio.ontimeupdate = () => audio.currentTime > 0.2 && resolve();
        });
        audio.pause();
        return { src: audio.currentSrc, at: audio.currentTime };
      });
      assert.equal(new URL(played.src).pathname, "/media/ogg/jazz-01.ogg");
      assert.ok(played.at > 0.2);
      assert.deepEqual(r.failed(), PLAYER_FILES);
    } finally {
      await r.close();
    }
  });
});

/** GET with the path sent as written: fetch() would resolve its dot segments first. */
function rawGet(base, at) {
  return new Promise((resolve, reject) => {
    http
      .get(base + "/", { path: at }, (res) => {
        res.resume();
        res.on("end", () => resolve({ status: res.statusCode, type: res.headers["content-type"] }));
      })
      .on("error", reject);
  });
}

describe("the preview serves only the soundbase's media", () => {
  const cases = [
    { name: "a fic", at: "/media/fic/club-jazz.fic", status: 404 },
    { name: "a snippet", at: "/media/txt/accueil.txt", status: 404 },
    // Both name a fic that exists beside the audio directory.
    { name: "a path out of the media", at: "/media/ogg/../fic/jazz-01.fic", status: 404 },
    { name: "an escaped path out of the media", at: "/media/ogg/%2e%2e/fic/jazz-01.fic", status: 404 },
    { name: "a picture", at: "/media/webpL/jazz.webpL", status: 200, type: "image/webp" },
    { name: "the home page", at: "/", status: 200, type: "text/html; charset=utf-8" },
    { name: "a directory's index", at: "/serie/", status: 200, type: "text/html; charset=utf-8" },
    // As nginx serves them with Debian's mime.types and packaging/nginx-site.conf.
    { name: "the station's feed", at: "/feed.xml", status: 200, type: "text/xml; charset=utf-8" },
    { name: "a series' feed", at: "/feed/club-jazz.xml", status: 200, type: "text/xml; charset=utf-8" },
    { name: "the sitemap", at: "/sitemap.xml", status: 200, type: "text/xml; charset=utf-8" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const answer = await rawGet(plain.base, c.at);
      assert.equal(answer.status, c.status);
      if (c.type !== undefined) assert.equal(answer.type, c.type);
    });
  }
  test("a byte range of an audio file, as audio elements ask", async () => {
    const file = fs.readFileSync(path.join(exampleSoundbase, "ogg/jazz-01.ogg"));
    const answer = await fetch(`${plain.base}/media/ogg/jazz-01.ogg`, { headers: { Range: "bytes=4-11" } });
    assert.equal(answer.status, 206);
    assert.equal(answer.headers.get("content-range"), `bytes 4-11/${file.length}`);
    assert.deepEqual(Buffer.from(await answer.arrayBuffer()), file.subarray(4, 12));
  });
});

test("tools/preview.sh on a port that is taken says so in one line", async () => {
  const other = await listenOnLoadablePort((port) => startServer({ port }));
  try {
    // The script stops at once; the time limit only keeps a regression from hanging the suite.
    const args = ["--port", String(other.port), "--site", built.site];
    const run = spawnSync(path.join(repoRoot, "tools/preview.sh"), args, { encoding: "utf8", timeout: 30_000 });
    assert.deepEqual(
      { status: run.status, stdout: run.stdout, stderr: run.stderr },
      {
        status: 1,
        stdout: "",
        stderr:
          `tools/preview.sh: port ${other.port} is taken: another program listens on 127.0.0.1:${other.port}; ` +
          "choose another with --port N\n",
      },
    );
  } finally {
    await other.close();
  }
});

test("tools/build-example.sh gives drovik2 JOBS as --jobs, and no --jobs without it", () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-jobs-"));
  try {
    // The real binary behind a wrapper that writes down its arguments.
    const wrapper = path.join(work, "drovik2");
    fs.writeFileSync(wrapper, `#!/bin/sh\nprintf '%s\\n' "$@" >"$0.args"\nexec '${drovik2}' "$@"\n`, { mode: 0o755 });
    for (const c of [
      { jobs: "3", passed: ["--jobs", "3"] },
      { jobs: undefined, passed: [] },
    ]) {
      const env = { ...process.env, DROVIK2: wrapper };
      delete env.JOBS;
      if (c.jobs !== undefined) env.JOBS = c.jobs;
      const run = spawnSync(path.join(repoRoot, "tools/build-example.sh"), [path.join(work, "site")], {
        encoding: "utf8",
        env,
      });
      assert.equal(run.status, 0, run.stderr);
      const args = fs.readFileSync(`${wrapper}.args`, "utf8").split("\n");
      const at = args.indexOf("--jobs");
      assert.deepEqual(at < 0 ? [] : args.slice(at, at + 2), c.passed, `JOBS=${c.jobs}`);
      assert.ok(fs.existsSync(path.join(work, "site/index.html")));
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
