// SPDX-License-Identifier: GPL-3.0-or-later
// tools/preview.sh --watch on a copy of the example station: an edit below the soundbase rebuilds
// the site and the open page reloads itself; a build that fails shows its errors over the page
// until a good build replaces them. Without --watch every file is served as it lies on disk.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { drovik2 } from "./lib/harness.mjs";
import { exampleSoundbase, launchBrowser, openPage, pagesOf, startPreview } from "./lib/preview.mjs";

const SERIES = "club-jazz";
const SERIES_PAGE = `/serie/${SERIES}.html`;
const OVERLAY = "#drovik2-preview-failed";
const TAG = /<script src="\/\.preview\/follow\.js" data-build="\d+"><\/script><\/body>/;

let work;
let soundbase;
let site;
let browser;
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-watch-"));
  soundbase = path.join(work, "soundbase");
  site = path.join(work, "site");
  fs.cpSync(exampleSoundbase, soundbase, { recursive: true });
  // The build of tools/build-example.sh, over the copy.
  const run = spawnSync(
    drovik2,
    ["--soundbase-path", soundbase, "--output", site, "--soundbase-prefix", "/media"],
    { encoding: "utf8" },
  );
  assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const fic = (name) => path.join(soundbase, "fic", `${name}.fic`);
const read = (file) => fs.readFileSync(file, "utf8");

/** Every file of the site, as addresses ("/style.css"). */
function filesOf(dir, rel = "") {
  return fs.readdirSync(path.join(dir, rel), { withFileTypes: true }).flatMap((entry) => {
    const name = `${rel}/${entry.name}`;
    return entry.isDirectory() ? filesOf(dir, name) : [name];
  });
}

/** One request, answered as sent (no decompression); `stream` stops at the headers. */
function get(url, { method = "GET", headers = {}, stream = false } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, headers }, (answer) => {
      const found = { status: answer.statusCode, headers: answer.headers };
      if (stream) {
        resolve(found);
        return answer.destroy();
      }
      const parts = [];
      answer.on("data", (part) => parts.push(part));
      answer.on("end", () => resolve({ ...found, body: Buffer.concat(parts) }));
    });
    request.on("error", reject);
    request.end();
  });
}

/** Polls `probe` on the page, through reloads, until it holds; returns the milliseconds it took. */
async function until(page, what, probe, arg) {
  const began = performance.now();
  for (;;) {
    try {
      if (await page.evaluate(probe, arg)) return performance.now() - began;
    } catch {
      // The page is reloading: its context went away under the probe.
    }
    if (performance.now() - began > 8_000) assert.fail(`still not ${what} after 8 s`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** Opens `address` and resolves once the page follows the builds. */
async function follow(base, address) {
  const r = await openPage(browser, base);
  const following = r.page.waitForResponse((answer) => answer.url().endsWith("/.preview/events"));
  await r.page.goto(base + address);
  await following;
  return r;
}

describe("without --watch", () => {
  let preview;
  before(async () => {
    preview = await startPreview(site, ["--soundbase", soundbase]);
  });
  after(async () => {
    await preview?.stop();
  });

  test("every file of the site is served byte for byte as it lies on disk", async () => {
    const differ = [];
    for (const file of filesOf(site)) {
      const { status, body } = await get(preview.base + file);
      if (status !== 200 || !body.equals(fs.readFileSync(path.join(site, file)))) differ.push(file);
    }
    assert.deepEqual(differ, []);
  });

  test("the addresses of --watch are not answered", async () => {
    for (const address of ["/.preview/events", "/.preview/follow.js"]) {
      assert.equal((await get(preview.base + address)).status, 404, address);
    }
  });
});

describe("with --watch", () => {
  let preview;
  before(async () => {
    preview = await startPreview(site, ["--watch", "--soundbase", soundbase]);
  });
  after(async () => {
    await preview?.stop();
  });

  test("pages are served with the script before </body>, other files as they lie on disk", async () => {
    const problems = {};
    for (const file of filesOf(site)) {
      const disk = fs.readFileSync(path.join(site, file));
      const { status, headers, body } = await get(preview.base + file);
      const head = await get(preview.base + file, { method: "HEAD" });
      const page = file.endsWith(".html");
      const found = {
        status,
        same: page ? body.toString().replace(TAG, "</body>") === disk.toString() : body.equals(disk),
        length: Number(headers["content-length"]),
        headLength: Number(head.headers["content-length"]),
        tagged: TAG.test(body.toString()),
      };
      const wanted = { status: 200, same: true, length: body.length, headLength: body.length, tagged: page };
      if (JSON.stringify(found) !== JSON.stringify(wanted)) problems[file] = found;
    }
    assert.deepEqual(problems, {});
    assert.ok(pagesOf(site).length > 10, "the example has its pages");
  });

  test("the events of the builds are refused to a page of another host name", async () => {
    const events = `${preview.base}/.preview/events`;
    const cases = [
      { host: "rebound.example", status: 403 },
      { host: `rebound.example:${preview.port}`, status: 403 },
      { host: `127.0.0.1:${preview.port}`, status: 200 },
      { host: `localhost:${preview.port}`, status: 200 },
    ];
    for (const c of cases) {
      assert.equal((await get(events, { headers: { Host: c.host }, stream: true })).status, c.status, c.host);
    }
  });

  test("an edit of the series' Titre shows on its open page, the files it leaves alone untouched", async () => {
    const untouched = ["/style.css", "/img", "/script"].flatMap((at) =>
      fs.statSync(path.join(site, at)).isDirectory() ? filesOf(site, at) : [at],
    );
    const stamp = () =>
      untouched.map((file) => `${file} ${fs.statSync(path.join(site, file), { bigint: true }).mtimeNs}`);
    const before = stamp();
    const r = await follow(preview.base, SERIES_PAGE);
    try {
      const title = `Le Club Jazz revu ${Date.now()}`;
      fs.writeFileSync(fic(SERIES), read(fic(SERIES)).replace(/^Titre : .*$/m, `Titre : ${title}`));
      const took = await until(r.page, "retitled", (t) => document.title.startsWith(t), title);
      console.log(`edit to visible: ${Math.round(took)} ms`);
      assert.equal(await r.page.locator("h2").first().textContent(), title);
      assert.deepEqual(r.errors, []);
    } finally {
      await r.close();
    }
    assert.deepEqual(stamp(), before);
  });

  test("a page out of view during a build reloads once it is back in view", async () => {
    const r = await follow(preview.base, SERIES_PAGE);
    try {
      await r.page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      const title = `Le Club Jazz hors de vue ${Date.now()}`;
      fs.writeFileSync(fic(SERIES), read(fic(SERIES)).replace(/^Titre : .*$/m, `Titre : ${title}`));
      const written = path.join(site, SERIES_PAGE);
      for (const began = performance.now(); !read(written).includes(title); ) {
        if (performance.now() - began > 8_000) assert.fail("the site was not rebuilt within 8 s");
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
      await r.page.evaluate(() => {
        delete document.hidden;
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await until(r.page, "retitled", (t) => document.title.startsWith(t), title);
      assert.deepEqual(r.errors, []);
    } finally {
      await r.close();
    }
  });

  describe("a change anywhere below the soundbase reloads the open page", () => {
    const snippet = path.join("txt", "series", `${SERIES}.txt`);
    const picture = path.join("webpL", "nouvelle.webpL");
    const renamed = path.join("webpL", "renommee.webpL");
    const cases = [
      {
        name: "the series' snippet edited",
        change: () => {
          const file = path.join(soundbase, snippet);
          fs.writeFileSync(file, read(file).replace("Chaque mercredi soir", "Chaque jeudi soir"));
        },
        shows: "Chaque jeudi soir",
      },
      {
        name: "a picture added",
        change: () =>
          fs.copyFileSync(path.join(exampleSoundbase, "webpL", "jazz.webpL"), path.join(soundbase, picture)),
      },
      {
        name: "a picture renamed",
        change: () => fs.renameSync(path.join(soundbase, picture), path.join(soundbase, renamed)),
      },
      { name: "a picture removed", change: () => fs.rmSync(path.join(soundbase, renamed)) },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const r = await follow(preview.base, SERIES_PAGE);
        try {
          await r.page.evaluate(() => {
            window.stillTheSamePage = true;
          });
          c.change();
          await until(
            r.page,
            "reloaded",
            () => window.stillTheSamePage === undefined && document.readyState === "complete",
          );
          if (c.shows) assert.ok((await r.page.content()).includes(c.shows), c.shows);
          assert.deepEqual(r.errors, []);
        } finally {
          await r.close();
        }
      });
    }
  });

  describe("a failed build shows its errors over the page until a good build", () => {
    const away = `${fic(SERIES)}.away`;
    const cases = [
      {
        name: "a line of the series' fic without the separator, holding markup",
        break: () => fs.appendFileSync(fic(SERIES), '<b id="injected">oops</b>\n'),
        mend: (kept) => fs.writeFileSync(fic(SERIES), kept),
        names: /^ {2}fic\/club-jazz\.fic \(listed in .*\), line \d+: "<b id=\\"injected\\">oops<\/b>" is not of/m,
      },
      {
        name: "a '%' in the Reel link of one of its episodes",
        break: () => fs.appendFileSync(fic("jazz-01"), "Reel : ailleurs%\n"),
        mend: (kept, episode) => fs.writeFileSync(fic("jazz-01"), episode),
        names: /^ {2}fic\/jazz-01\.fic \(listed in fic\/club-jazz\.fic's Episodes\): the Reel link .* holds a "%"/m,
      },
      {
        name: "the fic of a series the index lists gone",
        break: () => fs.renameSync(fic(SERIES), away),
        mend: () => fs.renameSync(away, fic(SERIES)),
        names: /^ {2}fic\/_series-_index\.fic names club-jazz in PodcastsStatiques, but fic\/club-jazz\.fic cannot/m,
      },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const kept = read(fic(SERIES));
        const episode = read(fic("jazz-01"));
        const r = await follow(preview.base, SERIES_PAGE);
        try {
          await failsThenMends(r.page, c, () => c.mend(kept, episode));
          assert.deepEqual(r.errors, []);
        } finally {
          await r.close();
          // Mended whatever happened, so that a failure here leaves the next cases their station.
          // Only what differs is written back: a rewrite of a good fic would rebuild under the next case.
          if (fs.existsSync(away)) fs.renameSync(away, fic(SERIES));
          if (read(fic(SERIES)) !== kept) fs.writeFileSync(fic(SERIES), kept);
          if (read(fic("jazz-01")) !== episode) fs.writeFileSync(fic("jazz-01"), episode);
        }
      });
    }
  });

  test("no file of the site holds the script", () => {
    const holding = filesOf(site).filter((file) => fs.readFileSync(path.join(site, file)).includes("/.preview/"));
    assert.deepEqual(holding, []);
  });
});

/** What the build says on standard error, run once more on the soundbase as it stands. */
function stderrOfBuild() {
  const scratch = fs.mkdtempSync(path.join(work, "scratch-"));
  const run = spawnSync(drovik2, ["--soundbase-path", soundbase, "--output", scratch, "--soundbase-prefix", "/media"], {
    encoding: "utf8",
  });
  assert.notEqual(run.status, 0, "the broken soundbase fails to build");
  return run.stderr;
}

const overlayOf = (selector) => {
  const box = document.querySelector(selector);
  return box && { role: box.getAttribute("role"), position: getComputedStyle(box).position, text: box.innerText };
};

async function failsThenMends(page, c, mend) {
  const title = await page.title();
  await page.evaluate(() => {
    window.stillTheSamePage = true;
  });
  c.break();
  await until(page, "showing the errors", (selector) => document.querySelector(selector) !== null, OVERLAY);
  const shown = await page.evaluate(overlayOf, OVERLAY);
  assert.equal(shown.role, "alert");
  assert.equal(shown.position, "fixed");
  assert.match(shown.text, c.names);
  // Every line of standard error, as text: the markup it quotes makes no element.
  const lines = await page.locator(`${OVERLAY} pre`).textContent();
  assert.equal(lines, stderrOfBuild().trimEnd());
  assert.equal(await page.evaluate(() => document.getElementById("injected")), null);
  assert.equal(await page.evaluate(() => window.stillTheSamePage), true, "the page stays as it was");
  assert.equal(await page.title(), title);

  // A page opened while the build is broken shows the errors too.
  await page.reload();
  await until(page, "showing the errors again", (selector) => document.querySelector(selector) !== null, OVERLAY);
  assert.match((await page.evaluate(overlayOf, OVERLAY)).text, c.names);
  await page.evaluate(() => {
    window.stillTheSamePage = true;
  });

  mend();
  await until(
    page,
    "back without the errors",
    (selector) =>
      window.stillTheSamePage === undefined && document.readyState === "complete" && !document.querySelector(selector),
    OVERLAY,
  );
  assert.equal(await page.title(), title);
}
