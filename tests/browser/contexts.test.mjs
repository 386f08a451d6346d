// SPDX-License-Identifier: GPL-3.0-or-later
// Texts handed to scripts: the player configuration and the play calls get the configured texts
// exactly, and no page raises a script error or asks for a missing file.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { FIXTURE, loadEveryPicture, startHarness, waitForPlayer } from "./lib/harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const CONFIG = { radioHost: FIXTURE.websiteUrl, cleanName: FIXTURE.prettyName, ssl: false, wsPort: 2001 };

describe("window.TAVU_CONFIG holds the configured texts", () => {
  for (const c of [
    { site: "root", file: "/index.html", player: "load" },
    { site: "radio", file: "/episode/rock-live.html", player: "load" },
    { site: "radio", file: "/programme.html", player: "404" },
  ]) {
    test(`${c.site} site ${c.file}, player ${c.player}`, async () => {
      const r = await h.open({ player: c.player });
      try {
        await r.page.goto(h.url(c.site, c.file));
        if (c.player === "load") await waitForPlayer(r.page);
        const seen = await r.page.evaluate(() => ({
          keys: Object.keys(window.TAVU_CONFIG),
          config: window.TAVU_CONFIG,
          player: window.TAVU_DATA?.player?.config ?? null,
        }));
        assert.deepEqual(seen.keys, ["radioHost", "cleanName", "ssl", "wsPort"]);
        assert.deepEqual(seen.config, CONFIG);
        // What the player read when it started.
        assert.deepEqual(seen.player, c.player === "load" ? CONFIG : null);
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

describe("play buttons call the player with the episode's exact fic name and title", () => {
  const { fic, title } = FIXTURE.tricky;
  const play = `.single_serie:has(.actions a[href$='/episode/${fic}.html']) img[alt='Écouter']`;
  for (const c of [
    { site: "root", file: "/index.html" },
    { site: "root", file: "/episode/index.html" },
    { site: "radio", file: "/serie/soirees.html" },
    { site: "radio", file: `/episode/${fic}.html` },
  ]) {
    test(`${c.site} site ${c.file}`, async () => {
      const r = await h.open();
      try {
        await r.page.goto(h.url(c.site, c.file));
        await waitForPlayer(r.page);
        assert.equal(await r.page.textContent(`.single_serie:has(.actions a[href$='/episode/${fic}.html']) h4`), title);
        await r.page.click(play);
        assert.deepEqual(await r.page.evaluate(() => window.TAVU_DATA.player.calls), [["playPodcast", fic, title]]);
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }

  test("the live button calls playDirect without argument", async () => {
    const r = await h.open();
    try {
      await r.page.goto(h.url("radio", "/index.html"));
      await waitForPlayer(r.page);
      await r.page.click("#mainheader button");
      assert.deepEqual(await r.page.evaluate(() => window.TAVU_DATA.player.calls), [["playDirect"]]);
      assert.equal(await r.page.textContent("#mainheader button"), "Écouter le direct");
    } finally {
      await r.close();
    }
  });
});

const PAGES = [
  "/episode/index.html",
  "/episode/jazz-nuit.html",
  "/episode/reveil-01.html",
  "/episode/reveil-02.html",
  "/episode/reveil-03.html",
  "/episode/rock-live.html",
  "/index.html",
  "/page/infos.html",
  "/programme.html",
  "/recherche.html",
  "/serie/index.html",
  "/serie/reveil.html",
  "/serie/silence.html",
  "/serie/soirees.html",
];

describe("every page loads without script error or missing file", () => {
  for (const c of [
    { site: "root", player: "load" },
    { site: "radio", player: "load" },
    { site: "elsewhere", player: "load" },
    { site: "root", player: "404" },
  ]) {
    test(`${c.site} site, player ${c.player}`, async () => {
      const r = await h.open({ player: c.player });
      try {
        const files = h.pages(c.site);
        assert.deepEqual(files, PAGES);
        for (const file of files) {
          await r.page.goto(h.url(c.site, file));
          if (c.player === "load") await waitForPlayer(r.page);
          // The programme's timer runs a second after the load.
          if (file === "/programme.html") await r.page.waitForSelector("#link-Lundi.selectedTab");
          await loadEveryPicture(r.page);
          const broken = await r.page.evaluate(() =>
            [...document.images].filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src),
          );
          assert.deepEqual(broken, [], `pictures of ${file}`);
        }
        const playerFiles = /\/(app\.js|chunk-vendors\.js|app\.css)$/;
        assert.deepEqual(
          r.failures.filter((f) => c.player === "load" || !playerFiles.test(f)),
          [],
          "every page, stylesheet, script, icon and picture answers",
        );
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});
