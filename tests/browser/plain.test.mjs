// SPDX-License-Identifier: GPL-3.0-or-later
// Plain state: without the player every page is an ordinary document with native controls.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./lib/harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

/** Visibility of the controls that the player swaps, as the page shows them. */
function plainState() {
  const shown = (e) => getComputedStyle(e).display !== "none";
  const all = (sel) => [...document.querySelectorAll(sel)];
  const direct = document.querySelector("audio#direct");
  return {
    toshow: all(".toshow").length,
    toshowShown: all(".toshow").filter(shown).length,
    tohide: all(".tohide").length,
    tohideHidden: all(".tohide").filter((e) => !shown(e)).length,
    direct:
      direct === null ? null : { shown: shown(direct), source: direct.querySelector("source")?.getAttribute("src") },
    tavuData: window.TAVU_DATA,
  };
}

describe("player held back", () => {
  const cases = [
    {
      site: "root",
      player: "404",
      name: "menu link",
      link: "#mainmenu a[href$='/serie/index.html']",
      to: "/serie/index.html",
    },
    {
      site: "root",
      player: "hang",
      name: "plus icon of an episode tile",
      link: ".single_serie a[href$='/episode/reveil-02.html'] > img",
      to: "/episode/reveil-02.html",
    },
    {
      site: "radio",
      player: "404",
      name: "plus icon of a series tile",
      link: ".single_serie .actions a[href$='/serie/soirees.html'] > img",
      to: "/serie/soirees.html",
    },
    {
      site: "radio",
      player: "hang",
      name: "custom page in the menu",
      link: "#mainmenu a[href$='/page/infos.html']",
      to: "/page/infos.html",
    },
  ];
  for (const c of cases) {
    test(`${c.site} site, player ${c.player}: plain controls; ${c.name} followed as a plain link`, async () => {
      const r = await h.open({ player: c.player });
      try {
        // A player request that never answers keeps the page loading: wait for the site script instead.
        await r.page.goto(h.url(c.site, "/index.html"), { waitUntil: "commit" });
        await r.page.waitForFunction(() => typeof window.internalNavigation === "function");
        const state = await r.page.evaluate(plainState);
        assert.ok(state.toshow >= 2, "the live button and the play links carry toshow");
        assert.equal(state.toshowShown, 0, "toshow elements are hidden");
        assert.ok(state.tohide >= 2, "the live block, its audio and the tile audios carry tohide");
        assert.equal(state.tohideHidden, 0, "tohide elements are visible");
        assert.deepEqual(state.direct, { shown: true, source: "/direct.ogg" });
        assert.equal(state.tavuData, null);

        await r.page.evaluate(() => {
          window.__mark = "old document";
        });
        await Promise.all([r.page.waitForURL(h.url(c.site, c.to), { waitUntil: "commit" }), r.page.click(c.link)]);
        await r.page.waitForFunction(() => typeof window.internalNavigation === "function");
        assert.equal(await r.page.evaluate(() => window.__mark ?? null), null, "a new document was loaded");
        assert.deepEqual(r.logs, [], "the script logs nothing");
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});
