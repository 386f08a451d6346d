// SPDX-License-Identifier: GPL-3.0-or-later
// Enhanced state: once the player has handed over, internal links load the main content in place.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  REPLACED_IN_PLACE,
  browserDir,
  buildSite,
  mark,
  marks,
  soundbase,
  startHarness,
  waitForPlayer,
} from "./lib/harness.mjs";
import { listenOnLoadablePort } from "./lib/ports.mjs";
import { startServer } from "./lib/server.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

async function openEnhanced(site, file) {
  const r = await h.open();
  await r.page.goto(h.url(site, file));
  await waitForPlayer(r.page);
  // The programme page selects its first day a second after it loads; content loaded in place
  // before that has no day buttons for it to select.
  if (file === "/programme.html") await r.page.waitForSelector("#link-Lundi.selectedTab");
  await mark(r.page);
  return r;
}

/** Waits until the marked main content has been replaced, and reads what the page shows. */
async function afterInPlaceLoad(page) {
  await page.waitForFunction(() => document.querySelector("#maincontent")?.__mark === undefined);
  return page.evaluate(() => ({
    url: location.href,
    title: document.title,
    history: history.length,
    mains: document.querySelectorAll("main#maincontent").length,
    heading: document.querySelector("#maincontent h2")?.textContent ?? null,
  }));
}

async function waitForContent(page, url, heading) {
  await page.waitForFunction(
    ([u, t]) => location.href === u && document.querySelector("#maincontent h2")?.textContent === t,
    [url, heading],
  );
}

async function waitForLog(r, text) {
  for (let i = 0; i < 500 && !r.logs.includes(text); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.ok(r.logs.includes(text), `logged ${JSON.stringify(text)}`);
}

const historyLength = (page) => page.evaluate(() => history.length);

test("the player's hand-over shows the toshow elements, hides the tohide ones and records the page", async () => {
  const r = await h.open();
  try {
    await r.page.addInitScript(() => {
      window.__historyAtStart = history.length;
    });
    await r.page.goto(h.url("root", "/index.html"));
    await waitForPlayer(r.page);
    const start = await r.page.evaluate(() => window.__historyAtStart);
    const state = await r.page.evaluate(() => {
      const display = (e) => getComputedStyle(e).display;
      const swapped = [...document.querySelectorAll("button[onclick*='playDirect'], a[onclick*='playPodcast']")];
      return {
        swapped: swapped.length,
        stillToshow: document.querySelectorAll(".toshow").length,
        swappedHidden: swapped.filter((e) => display(e) === "none").length,
        inline: [...new Set(swapped.map((e) => e.getAttribute("style")))],
        tohide: [...new Set([...document.querySelectorAll(".tohide")].map(display))],
        direct: display(document.querySelector("audio#direct")),
        state: history.state,
        url: location.href,
      };
    });
    assert.equal(state.swapped, 5, "the live button and the four play links of the home page");
    assert.equal(state.stillToshow, 0);
    assert.equal(state.swappedHidden, 0);
    assert.deepEqual(state.inline, ["display: initial !important;"]);
    assert.deepEqual(state.tohide, ["none"]);
    assert.equal(state.direct, "none");
    assert.deepEqual(state.state, { url: state.url });
    assert.equal(await historyLength(r.page), start + 1, "enableAdvancedSite pushes one entry");
    assert.deepEqual(r.logs, []);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

describe("internal links load in place", () => {
  const title = (t) => `${t} - Radio l'Escale`;
  const cases = [
    {
      name: "menu text link",
      site: "root",
      from: "/index.html",
      link: "#mainmenu a[href$='/serie/index.html']",
      to: "/serie/index.html",
      heading: "Nos émissions",
    },
    {
      name: "plus icon of an episode tile",
      site: "root",
      from: "/index.html",
      link: ".single_serie .actions a[href$='/episode/reveil-02.html'] > img",
      to: "/episode/reveil-02.html",
      heading: "Les jardins partagés",
    },
    {
      name: "series link of an episode tile",
      site: "root",
      from: "/episode/rock-live.html",
      link: "article.single header a",
      to: "/serie/soirees.html",
      heading: "Soirées & Cie",
    },
    {
      name: "episode count link of a series tile",
      site: "radio",
      from: "/serie/index.html",
      link: ".single_serie header a[href$='/serie/reveil.html']",
      to: "/serie/reveil.html",
      heading: "Le Réveil",
    },
    {
      name: "plus icon of a series tile",
      site: "radio",
      from: "/index.html",
      link: ".single_serie .actions a[href$='/serie/soirees.html'] > img",
      to: "/serie/soirees.html",
      heading: "Soirées & Cie",
    },
    {
      name: "custom page in the menu",
      site: "radio",
      from: "/programme.html",
      link: "#mainmenu a[href$='/page/infos.html']",
      to: "/page/infos.html",
      heading: "Infos pratiques",
    },
  ];
  for (const c of cases) {
    test(`${c.site} site: ${c.name}`, async () => {
      const r = await openEnhanced(c.site, c.from);
      try {
        const before = await historyLength(r.page);
        await r.page.click(c.link);
        const shown = await afterInPlaceLoad(r.page);
        const to = h.url(c.site, c.to);
        assert.deepEqual(shown, {
          url: to,
          title: title(c.heading),
          history: before + 1,
          mains: 1,
          heading: c.heading,
        });
        assert.deepEqual(await marks(r.page), REPLACED_IN_PLACE);
        assert.deepEqual(r.logs.slice(0, 2), ["pushstate", `fetchAndLoad ${to}`]);
        assert.deepEqual(await r.page.evaluate(() => history.state), { url: to });
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

test("new tiles after an in-place load keep their plain controls", async () => {
  const r = await openEnhanced("root", "/index.html");
  try {
    await r.page.click("#mainmenu a[href$='/serie/index.html']");
    await afterInPlaceLoad(r.page);
    await r.page.click(".single_serie .actions a[href$='/serie/reveil.html'] > img");
    await waitForContent(r.page, h.url("root", "/serie/reveil.html"), "Le Réveil");
    const tiles = await r.page.evaluate(() => {
      const display = (e) => getComputedStyle(e).display;
      return [...document.querySelectorAll("#maincontent .single_serie")].map((tile) => ({
        play: [...tile.querySelectorAll("a[onclick*='playPodcast']")].map((a) => [a.className, display(a)]),
        audio: [...tile.querySelectorAll("audio")].map((a) => [a.className, display(a) !== "none"]),
      }));
    });
    // reveil-03 has Ogg "OK", not "ok": no audio element.
    assert.deepEqual(tiles, [
      { play: [["toshow", "none"]], audio: [["tohide", true]] },
      { play: [["toshow", "none"]], audio: [["tohide", true]] },
      { play: [["toshow", "none"]], audio: [] },
    ]);
    assert.deepEqual(await marks(r.page), REPLACED_IN_PLACE);
  } finally {
    await r.close();
  }
});

test("back and forward reload the recorded addresses in place", async () => {
  const r = await openEnhanced("radio", "/index.html");
  try {
    const home = h.url("radio", "/index.html");
    const series = h.url("radio", "/serie/index.html");
    const reveil = h.url("radio", "/serie/reveil.html");
    await r.page.click("#mainmenu a[href$='/serie/index.html']");
    await waitForContent(r.page, series, "Nos émissions");
    await r.page.click(".single_serie .actions a[href$='/serie/reveil.html'] > img");
    await waitForContent(r.page, reveil, "Le Réveil");
    const length = await historyLength(r.page);

    const steps = [
      { go: () => history.back(), url: series, heading: "Nos émissions", title: "Nos émissions - Radio l'Escale" },
      { go: () => history.back(), url: home, heading: "Écouter", title: "Radio l'Escale" },
      { go: () => history.forward(), url: series, heading: "Nos émissions", title: "Nos émissions - Radio l'Escale" },
      { go: () => history.forward(), url: reveil, heading: "Le Réveil", title: "Le Réveil - Radio l'Escale" },
    ];
    for (const step of steps) {
      r.logs.length = 0;
      await r.page.evaluate(() => {
        document.querySelector("#maincontent").__mark = "kept";
      });
      await r.page.evaluate(step.go);
      await waitForContent(r.page, step.url, step.heading);
      await r.page.waitForFunction(() => document.querySelector("#maincontent").__mark === undefined);
      assert.equal(await r.page.title(), step.title);
      assert.equal(await historyLength(r.page), length, "moving through the history adds no entry");
      assert.deepEqual(await marks(r.page), REPLACED_IN_PLACE);
      assert.match(r.logs[0], /^popstate /);
      assert.equal(r.logs[1], `fetchAndLoad ${step.url}`);
    }
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("a history step to an entry without state logs 'was empty' and changes nothing", async () => {
  const r = await openEnhanced("root", "/serie/soirees.html");
  try {
    const before = await r.page.evaluate(() => [location.href, document.title]);
    // The entry of the full load has no state; the player's hand-over pushed one above it.
    await r.page.evaluate(() => history.back());
    await waitForLog(r, "was empty");
    // Give a stray load the time it would need to show up.
    await r.page.waitForTimeout(200);
    assert.equal(r.logs.length, 2);
    assert.match(r.logs[0], /^popstate /);
    assert.equal(r.logs[1], "was empty");
    assert.deepEqual(await r.page.evaluate(() => [location.href, document.title]), before);
    assert.deepEqual(await marks(r.page), { ...REPLACED_IN_PLACE, main: "kept" });
  } finally {
    await r.close();
  }
});

test("internalNavigation given an address pushes one entry, loads in place and returns nothing", async () => {
  const r = await openEnhanced("radio", "/index.html");
  try {
    const before = await historyLength(r.page);
    const to = h.url("radio", "/episode/jazz-nuit.html");
    const result = await r.page.evaluate((u) => {
      const value = internalNavigation(u);
      return { type: typeof value, url: location.href, state: history.state };
    }, to);
    assert.deepEqual(result, { type: "undefined", url: to, state: { url: to } });
    const shown = await afterInPlaceLoad(r.page);
    assert.deepEqual(shown, {
      url: to,
      title: "Jazz de nuit - Radio l'Escale",
      history: before + 1,
      mains: 1,
      heading: "Jazz de nuit",
    });
    assert.deepEqual(await marks(r.page), REPLACED_IN_PLACE);
  } finally {
    await r.close();
  }
});

test("a link outside the page's origin is followed as a plain link, even with the player loaded", async () => {
  // The "elsewhere" site's prefix names the server as localhost; the page comes from 127.0.0.1.
  const r = await openEnhanced("elsewhere", "/index.html");
  try {
    const to = `http://localhost:${h.port}/elsewhere/serie/index.html`;
    assert.equal(await r.page.getAttribute("#mainmenu a[href$='/serie/index.html']", "href"), to);
    await Promise.all([r.page.waitForURL(to), r.page.click("#mainmenu a[href$='/serie/index.html']")]);
    assert.equal(await r.page.evaluate(() => window.__mark ?? null), null, "a new document was loaded");
    assert.deepEqual(r.logs, []);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

/**
 * Two loopback servers whose port numbers share a prefix as text: the second port is the first
 * followed by one digit (5123 and 51230..51239), so "http://127.0.0.1:5123" begins the other's
 * addresses. The first port is drawn low enough for the second to exist; taken ports are skipped,
 * and so are those Chromium refuses.
 */
async function prefixSharingServers() {
  const start = (port) => startServer({ port });
  for (let attempt = 0; attempt < 50; attempt++) {
    const short = 2000 + Math.floor(Math.random() * 4500);
    let near;
    try {
      near = await listenOnLoadablePort(start, [short]);
    } catch (error) {
      if (error.code === "EADDRINUSE") continue;
      throw error;
    }
    const longer = [...Array(10).keys()].map((digit) => short * 10 + digit);
    try {
      return [near, await listenOnLoadablePort(start, longer)];
    } catch (error) {
      await near.close();
      if (error.code !== "EADDRINUSE") throw error;
    }
  }
  throw new Error("found no two free loopback ports whose numbers share a prefix");
}

test("a link to a port whose number begins with the page's own port is followed as a plain link", async () => {
  const [near, far] = await prefixSharingServers();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-ports-"));
  let r;
  try {
    // The site's links name the far port; the page is loaded from the near one.
    buildSite(work, { prefix: far.base, soundbasePrefix: "/media", playerUrl: "/player/" });
    for (const server of [near, far]) {
      server.mount("/", work);
      server.mount("/player/", path.join(browserDir, "player"));
      server.mount("/media/", soundbase);
    }
    assert.ok(far.base.startsWith(near.base), `${far.base} begins with ${near.base}`);
    r = await h.open({ extraOrigins: [near.base, far.base] });
    await r.page.goto(`${near.base}/index.html`);
    await waitForPlayer(r.page);
    await mark(r.page);
    const to = `${far.base}/serie/index.html`;
    const link = "#mainmenu a[href$='/serie/index.html']";
    assert.equal(await r.page.getAttribute(link, "href"), to);
    await Promise.all([r.page.waitForURL(to), r.page.click(link)]);
    assert.equal(await r.page.evaluate(() => window.__mark ?? null), null, "a new document was loaded");
    assert.deepEqual(r.logs, []);
    assert.deepEqual(r.dialogs, []);
    assert.deepEqual(r.errors, []);
  } finally {
    await r?.close();
    await near.close();
    await far.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
